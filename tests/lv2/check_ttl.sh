#!/usr/bin/env bash
# The bundle's data checked against the LV2 schemas that lv2-dev installs, with
# sord_validate. Exits 77 (skipped) when the validator or the schemas are missing.
set -euo pipefail
bundle="$1"
if ! command -v sord_validate >/dev/null 2>&1; then
    echo "sord_validate not found (Debian package sordi): skipped"
    exit 77
fi
mapfile -t schemas < <(dpkg -L lv2-dev 2>/dev/null | grep '\.ttl$' || true)
if [ ${#schemas[@]} -eq 0 ]; then
    echo "the LV2 schemas of lv2-dev are not installed: skipped"
    exit 77
fi

validate() {
    local log
    log="$(mktemp)"
    if sord_validate "${schemas[@]}" "$@" >"$log" 2>&1 && grep -q '^Found 0 errors' "$log"; then
        rm -f "$log"
        return 0
    fi
    cat "$log"
    rm -f "$log"
    return 1
}

# The validator must see a mistake: the same data with one property misspelt fails.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
sed 's/lv2:maximum/lv2:maximun/' "$bundle/nym3bandeq.ttl" >"$scratch/nym3bandeq.ttl"
if validate "$bundle/manifest.ttl" "$scratch/nym3bandeq.ttl" >/dev/null; then
    echo "sord_validate accepted a misspelt property: the check cannot be trusted" >&2
    exit 1
fi

validate "$bundle"/*.ttl
echo "ok: $bundle/*.ttl valid against ${#schemas[@]} schema files"
