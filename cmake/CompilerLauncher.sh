# The compiler launcher: runs each compile through ccache (its path is the first argument), except the compile of
# a precompiled header. That header holds the absolute paths of the files it was made from, and ccache, which
# takes paths relative to the checkout, would hand one made in another checkout of the same sources to this
# one: the compiler would then read, or refuse, that checkout's files.
ccache=$1
shift
previous=
for argument in "$@"; do
  if [ "$previous" = -x ]; then
    case "$argument" in
      c-header | c++-header) exec "$@" ;;
    esac
  fi
  previous=$argument
done
exec "$ccache" "$@"
