# bash completion for zellport
_zellport() {
  local cur prev
  cur="${COMP_WORDS[COMP_CWORD]}"
  prev="${COMP_WORDS[COMP_CWORD-1]}"
  local opts="--cache-dir --domain --duration --frpc --local-host --no-reserve --owner -p --port --print-config --registry-url -s --server --server-port --subdomain --token --help"
  case "$prev" in
    --cache-dir|-cache-dir)
      COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --frpc|-frpc)
      COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --domain|-domain|--duration|-duration|--local-host|-local-host|--owner|-owner|-p|--p|--port|-port|--registry-url|-registry-url|-s|--s|--server|-server|--server-port|-server-port|--subdomain|-subdomain|--token|-token)
      return ;;
  esac
  COMPREPLY=($(compgen -W "$opts" -- "$cur"))
}
complete -F _zellport zellport
