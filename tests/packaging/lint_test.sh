#!/usr/bin/env bash
# One validator over what this build installs: lintian over the Debian package (no error),
# desktop-file-validate over the desktop entry (nothing to say, not even a hint), appstreamcli
# over the metainfo (no warning). Skips when the tool is not installed.
#   lint_test.sh BUILD_DIR lintian|desktop-file-validate|appstreamcli
set -uo pipefail
build=$1 tool=$2
command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
case $tool in
    lintian)
        command -v cpack >/dev/null || { echo "SKIP: cpack is not installed"; exit 77; }
        cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
            { cat "$work/cpack.log"; fail "cpack could not make the package"; }
        # Root runs are what CI does; lintian only warns about them.
        said=$(lintian --fail-on error "$work"/out/ruva_*.deb 2>&1)
        status=$?
        echo "$said"
        [[ $status -eq 0 ]] || fail "lintian reports errors"
        ;;
    desktop-file-validate)
        cmake --install "$build" --prefix "$work/prefix" >/dev/null
        said=$(desktop-file-validate "$work/prefix/share/applications/org.ruva.Ruva.desktop" 2>&1)
        [[ -z $said ]] || fail "desktop-file-validate: $said"
        ;;
    appstreamcli)
        cmake --install "$build" --prefix "$work/prefix" >/dev/null
        said=$(appstreamcli validate --no-net "$work/prefix/share/metainfo/org.ruva.Ruva.metainfo.xml" 2>&1) ||
            fail "appstreamcli: $said"
        echo "$said"
        ;;
    *) fail "unknown validator $tool" ;;
esac
echo "OK: $tool"
