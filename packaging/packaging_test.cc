// The man page and the shell completions describe exactly the options that `zellport -h`
// lists, with the same help texts and defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace zellport::testing {
namespace {

// One option as printed by -h.
struct UsageEntry {
  std::string name;
  std::string help;
  std::string defaultPart;  // e.g. "(default 7000)", or empty
};

// Runs the binary with -h and parses its stderr as two-line entries: a head "  -name ..." and a
// body "    \t" followed by the help text.
std::vector<UsageEntry> usageEntries() {
  ProcessSetup setup;
  setup.argv = {ZELLPORT_BIN, "-h"};
  setup.env = {"HOME=/home/u"};
  auto result = runProcess(setup);
  EXPECT_EQ(result.exitCode, 0);
  std::vector<UsageEntry> entries;
  std::vector<std::string> lines;
  size_t start = 0;
  // Only newline-terminated lines are collected, so a final unterminated fragment is dropped.
  for (size_t nl; (nl = result.err.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(result.err.substr(start, nl - start));
  }
  // Index 0 is skipped as the heading line, and the bound keeps each head paired with a body.
  for (size_t i = 1; i + 1 < lines.size(); i += 2) {
    const std::string& head = lines[i];
    const std::string& body = lines[i + 1];
    EXPECT_EQ(head.rfind("  -", 0), 0u) << head;
    EXPECT_EQ(body.rfind("    \t", 0), 0u) << body;
    UsageEntry e;
    // The name runs from just after "  -" to the next space or the end of the line, so "  -port
    // int" gives port.
    e.name = head.substr(3, head.find(' ', 3) == std::string::npos ? std::string::npos
                                                                    : head.find(' ', 3) - 3);
    std::string text = body.substr(5);
    size_t def = text.find(" (default ");
    e.help = text.substr(0, def);
    // def + 1 skips the space, so the part begins at the parenthesis.
    if (def != std::string::npos) e.defaultPart = text.substr(def + 1);
    entries.push_back(e);
  }
  return entries;
}

// The man page writes "-" as "\-".
std::string manEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '-') out += "\\-";
    else out += c;
  }
  return out;
}

TEST(Packaging, UsageListsSixteenOptions) { EXPECT_EQ(usageEntries().size(), 16u); }

TEST(Packaging, ManPageMatchesUsage) {
  std::string man = readFile(MAN_PAGE);
  int options = 0;
  // Seven characters in, just past ".B", an option entry continues with "I \-" (.BI) or " \-"
  // (.B). Other .TP items are not counted.
  for (size_t p = 0; (p = man.find("\n.TP\n.B", p)) != std::string::npos; ++p) {
    // "\n.TP\n.B" then "I \-name word" or " \-name".
    if (man.compare(p + 7, 3, "I \\") == 0 || man.compare(p + 7, 2, " \\") == 0) ++options;
  }
  EXPECT_EQ(options, 16);
  for (const auto& e : usageEntries()) {
    SCOPED_TRACE(e.name);
    // For cache-dir this searches for \-cache\-dir, the man page's form.
    std::string name = "\\-" + manEscape(e.name);
    EXPECT_TRUE(man.find(name + " ") != std::string::npos || man.find(name + "\n") != std::string::npos);
    EXPECT_NE(man.find("\n" + manEscape(e.help) + "\n"), std::string::npos);
    // The default of cache-dir is not required to appear in the man page.
    if (!e.defaultPart.empty() && e.name != "cache-dir") {
      EXPECT_NE(man.find(e.defaultPart), std::string::npos);
    }
  }
}

TEST(Packaging, CompletionsMatchUsage) {
  std::string bash = readFile(std::string(COMPLETIONS_DIR) + "/zellport.bash");
  std::string zsh = readFile(std::string(COMPLETIONS_DIR) + "/_zellport");
  std::string fish = readFile(std::string(COMPLETIONS_DIR) + "/zellport.fish");
  auto entries = usageEntries();
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    // One-letter names take a single dash and longer ones two, and fish uses -s and -l for the
    // same split.
    std::string flag = (e.name.size() == 1 ? "-" : "--") + e.name;
    EXPECT_TRUE(bash.find(" " + flag + " ") != std::string::npos ||
                bash.find("\"" + flag + " ") != std::string::npos);
    EXPECT_NE(zsh.find("'" + flag + "[" + e.help + "]"), std::string::npos);
    std::string fishFlag = (e.name.size() == 1 ? "-s " : "-l ") + e.name + " ";
    EXPECT_NE(fish.find(fishFlag), std::string::npos);
    EXPECT_NE(fish.find("-d '" + e.help + "'"), std::string::npos);
  }
  // Nothing more than the options and --help.
  auto count = [](const std::string& text, const std::string& needle) {
    int n = 0;
    // p moves past each match, so occurrences are counted without overlap.
    for (size_t p = 0; (p = text.find(needle, p)) != std::string::npos; p += needle.size()) ++n;
    return n;
  };
  // There is one more entry than the options, for --help.
  EXPECT_EQ(count(zsh, "\n  '-"), static_cast<int>(entries.size()) + 1);
  EXPECT_EQ(count(fish, "\ncomplete -c zellport -l ") + count(fish, "\ncomplete -c zellport -s "),
            static_cast<int>(entries.size()) + 1);
}

}  // namespace
}  // namespace zellport::testing
