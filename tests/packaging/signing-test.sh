#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The Corvane 2000 Dutch Language Patch authors
# The release signed by tools/sign-release with keys that the test makes for
# itself: a small CA with a code-signing certificate (openssl), an OpenPGP
# key in a GNUPGHOME of its own. No time-stamp server: none can be reached.
#   signing-test.sh programs <source> <strip> <program.exe>
#       the program as released (stripped), and its zip, signed: it verifies
#       against the CA, a changed byte fails that, and the signature removed
#       gives the unsigned bytes
#   signing-test.sh under-wine <source> <strip> <program.exe> <wine-run> <window tests.exe>
#       the signed program still starts and updates a file under Wine
#   signing-test.sh checksums <source>
#       SHA256SUMS.asc verifies, and fails after one checksum is changed
#   signing-test.sh key-errors <source>
#       keys that cannot sign stop ./dev package with one sentence and leave dist/ as it was
#   signing-test.sh foreign-trees <source>
#       a build tree of another source folder stops ./dev package before it builds
set -euo pipefail

case_name=$1
root=$2
# The test's own keys only, whatever the caller's environment names.
unset CORVANE_SIGN_PKCS12 CORVANE_SIGN_PASSWORD_FILE CORVANE_SIGN_TIMESTAMP_URL CORVANE_SIGN_GPG_KEY
sign_release=$root/tools/sign-release

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Short: gpg-agent's socket lies in GNUPGHOME when /run/user has no folder for it.
scratch=$(mktemp -d /tmp/corvane-signing.XXXXXX)
cleanup() {
    local home
    for home in "$scratch/gnupg" "$scratch/no-gnupg"; do
        if [ -d "$home" ]; then
            GNUPGHOME="$home" gpgconf --kill gpg-agent 2>/dev/null || true
        fi
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

# make_code_signing_key: $scratch/ca.pem, and $scratch/signer.p12 with its
# password (which has a space) in $scratch/password.
make_code_signing_key() {
    (
        cd "$scratch"
        openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
            -subj "/CN=Corvane Test CA" -addext "basicConstraints=critical,CA:TRUE" \
            -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
        openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr \
            -subj "/CN=Corvane Test Releaser" 2>/dev/null
        printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
            extendedKeyUsage=codeSigning >signer.ext
        openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
            -extfile signer.ext -out signer.pem 2>/dev/null
        printf 'test password\n' >password
        openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem \
            -passout file:password -out signer.p12
    )
    export CORVANE_SIGN_PKCS12="$scratch/signer.p12" CORVANE_SIGN_PASSWORD_FILE="$scratch/password"
}

# make_gpg_key: a key without passphrase in $scratch/gnupg; prints its fingerprint.
make_gpg_key() {
    mkdir -m 700 "$scratch/gnupg"
    export GNUPGHOME="$scratch/gnupg"
    gpg --batch --quiet --pinentry-mode loopback --passphrase '' \
        --quick-gen-key 'Corvane test releaser <release@corvane.invalid>' ed25519 sign 1d 2>/dev/null
    gpg --batch --with-colons --list-secret-keys 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
}

# release_program <strip> <program.exe> <folder>: the program as ./dev
# package releases it, stripped as packaging/windows does, beside a zip that
# holds it; prints the program's path.
release_program() {
    local name=corvane-dutch-patch-0-windows-test
    mkdir -p "$3/pack/$name"
    SOURCE_DATE_EPOCH=0 "$1" -o "$3/$name.exe" "$2"
    cp "$3/$name.exe" "$3/pack/$name/corvane-dutch-patch.exe"
    echo "read me" >"$3/pack/$name/ReadMe.txt"
    python3 "$root/packaging/windows/pack-zip.py" "$3/$name.zip" "$3/pack" "$name"
    rm -r "$3/pack"
    echo "$3/$name.exe"
}

verifies() {
    osslsigncode verify -CAfile "$scratch/ca.pem" -in "$1" >"$scratch/verify.log" 2>&1
}

# The offset of the PE header ("PE\0\0"), which the MS-DOS header names.
pe_header() {
    od -An -tu4 -j60 -N4 "$1" | tr -d ' '
}

programs() {
    local strip=$1 built=$2 program unsigned
    make_code_signing_key
    mkdir "$scratch/release"
    program=$(release_program "$strip" "$built" "$scratch/release")
    unsigned="$scratch/unsigned.exe"
    cp "$program" "$unsigned"
    cp "${program%.exe}.zip" "$scratch/unsigned.zip"

    "$sign_release" release "$scratch/release" >"$scratch/sign.log" ||
        fail "tools/sign-release failed: $(cat "$scratch/sign.log")"
    verifies "$program" || fail "the signed program does not verify: $(cat "$scratch/verify.log")"
    grep -q "Signature verification: ok" "$scratch/verify.log" || fail "no verified signature"
    grep -q "Message digest algorithm  : SHA256" "$scratch/verify.log" || fail "the digest is not SHA-256"
    grep -q "Text description: Corvane 2000 Dutch Language Patch" "$scratch/verify.log" ||
        fail "the signature does not name the program"
    grep -q "URL description: https://" "$scratch/verify.log" || fail "the signature gives no address"
    ! verifies "$unsigned" || fail "the unsigned program verifies"
    echo "the signed program verifies against the test's CA; the unsigned one does not"

    # The zip holds the signed program, and the checksums are of the signed files.
    python3 -c 'import sys, zipfile
name = sys.argv[2].rsplit("/", 1)[1][:-len(".exe")] + "/corvane-dutch-patch.exe"
in_zip = zipfile.ZipFile(sys.argv[1]).read(name)
sys.exit(in_zip != open(sys.argv[2], "rb").read())' "${program%.exe}.zip" "$program" ||
        fail "the zip does not hold the signed program"
    (cd "$scratch/release" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
    echo "the zip holds the signed program; SHA256SUMS lists the signed files"

    # A byte changed in the PE header (its time stamp) or in the middle of the program.
    local at
    for at in $(($(pe_header "$program") + 8)) $(($(stat -c %s "$unsigned") / 2)); do
        cp "$program" "$scratch/changed.exe"
        printf '\x5a' | dd of="$scratch/changed.exe" bs=1 seek="$at" conv=notrunc status=none
        ! cmp -s "$program" "$scratch/changed.exe" || fail "byte $at was 0x5a already"
        ! verifies "$scratch/changed.exe" || fail "the program with byte $at changed still verifies"
    done
    echo "a byte changed in the header or the code fails the check"

    # Removed, the signature leaves the unsigned bytes; only the checksum
    # field differs, and zeros pad the end to a multiple of 8.
    osslsigncode remove-signature -in "$program" -out "$scratch/removed.exe" >/dev/null
    local field size offset
    field=$(($(pe_header "$unsigned") + 24 + 64)) # in the optional header, after the file header
    size=$(stat -c %s "$unsigned")
    [ "$(stat -c %s "$scratch/removed.exe")" -eq $(((size + 7) / 8 * 8)) ] ||
        fail "the file without signature is $(stat -c %s "$scratch/removed.exe") bytes, the unsigned one $size"
    while read -r offset _; do # cmp counts from 1
        [ "$offset" -gt "$field" ] && [ "$offset" -le $((field + 4)) ] ||
            fail "byte $((offset - 1)) differs without the signature, outside the checksum field"
    done < <(cmp -l "$unsigned" "$scratch/removed.exe" 2>/dev/null || true)
    [ -z "$(tail -c +$((size + 1)) "$scratch/removed.exe" | tr -d '\0')" ] ||
        fail "the end of the file without signature is not zero padding"
    # ... which is what ./dev reproduce compares of signed programs and zips.
    local file digests
    for file in "$program" "$scratch/removed.exe" "${program%.exe}.zip"; do
        case "$file" in
        *.zip) digests=$("$sign_release" unsigned-digest "$file" "$scratch/unsigned.zip") ;;
        *) digests=$("$sign_release" unsigned-digest "$file" "$unsigned") ;;
        esac
        [ "$(cut -d' ' -f1 <<<"$digests" | uniq | wc -l)" -eq 1 ] ||
            fail "unsigned-digest tells $(basename "$file") from the unsigned build"
    done
    echo "the signature removed gives the unsigned bytes, checksum field and padding aside"
}

under_wine() {
    local strip=$1 built=$2 wine_run=$3 window_tests=$4 program output status=0
    [ -n "${DISPLAY:-}" ] || { echo "skipped: no X server (./dev test starts one)"; exit 77; }
    make_code_signing_key
    mkdir "$scratch/release"
    program=$(release_program "$strip" "$built" "$scratch/release")
    "$sign_release" release "$scratch/release" >/dev/null
    verifies "$program" || fail "the program is not signed"
    output=$(CORVANE_TEST_PROGRAM_EXE="$program" "$wine_run" "$window_tests" \
        --gtest_filter=ProgramWindow.UpdatesTheFileAndEnds 2>&1) || status=$?
    echo "$output"
    grep -qF "driving $program" <<<"$output" || fail "the window test did not drive the signed program"
    [ "$status" -eq 0 ] && grep -q '^\[  PASSED  \] 1 test' <<<"$output" ||
        fail "the signed program did not update the file (exit status $status)"
    echo "the signed program started and updated the file under Wine"
}

checksums() {
    local key
    key=$(make_gpg_key)
    export GNUPGHOME="$scratch/gnupg"
    mkdir "$scratch/release"
    printf 'one\n' >"$scratch/release/corvane-dutch-patch-0-linux-amd64"
    printf 'two\n' >"$scratch/release/corvane-dutch-patch_0_amd64.deb"

    CORVANE_SIGN_GPG_KEY=$key "$sign_release" release "$scratch/release" >/dev/null
    cd "$scratch/release"
    sha256sum --quiet -c SHA256SUMS || fail "SHA256SUMS does not match the files"
    gpg --batch --verify SHA256SUMS.asc SHA256SUMS 2>"$scratch/gpg.log" ||
        fail "SHA256SUMS.asc does not verify: $(cat "$scratch/gpg.log")"
    grep -q "Good signature" "$scratch/gpg.log" || fail "gpg saw no good signature"
    echo "SHA256SUMS.asc verifies"

    # One checksum changed (its first digit): the signature fails.
    cp SHA256SUMS "$scratch/original"
    awk 'NR == 1 { $0 = (substr($0, 1, 1) == "0" ? "1" : "0") substr($0, 2) } { print }' \
        "$scratch/original" >SHA256SUMS
    ! gpg --batch --verify SHA256SUMS.asc SHA256SUMS 2>/dev/null || fail "a changed list still verifies"
    echo "a changed checksum fails the signature"

    # Without a key there is no signature, and nothing else changes.
    rm SHA256SUMS SHA256SUMS.asc
    env -u CORVANE_SIGN_GPG_KEY "$sign_release" release . >/dev/null
    [ ! -e SHA256SUMS.asc ] || fail "SHA256SUMS.asc without a key"
    cmp -s SHA256SUMS "$scratch/original" || fail "SHA256SUMS differs without a key"
    echo "without a key: SHA256SUMS alone"
}

key_errors() {
    make_code_signing_key
    printf 'not the password\n' >"$scratch/wrong-password"
    # dist/ holds an earlier release, which must stay as it is.
    local dist="$scratch/out/dist"
    mkdir -p "$dist"
    printf 'earlier\n' >"$dist/corvane-dutch-patch-0-windows-x64.exe"
    (cd "$dist" && sha256sum corvane-dutch-patch-0-windows-x64.exe >SHA256SUMS)
    local before
    before=$(cd "$dist" && ls -la --time-style=+%s.%N . && sha256sum ./*)

    # Each case: how it runs (through ./dev package, or the same check alone,
    # which is quicker), the settings, and the one sentence that stops it.
    local cases=(
        "package|$scratch/missing.p12|$scratch/password||cannot open CORVANE_SIGN_PKCS12=$scratch/missing.p12: No such file or directory."
        "package|$scratch/signer.p12|$scratch/wrong-password||the password in CORVANE_SIGN_PASSWORD_FILE=$scratch/wrong-password does not open CORVANE_SIGN_PKCS12=$scratch/signer.p12 (a wrong password, or not a PKCS#12 file)."
        "package|$scratch/signer.p12|$scratch/password|0123456789ABCDEF|CORVANE_SIGN_GPG_KEY=0123456789ABCDEF is no secret key of $scratch/no-gnupg."
        "check|$scratch/signer.p12|$scratch/missing||cannot open CORVANE_SIGN_PASSWORD_FILE=$scratch/missing: No such file or directory."
        "check|$scratch|$scratch/password||CORVANE_SIGN_PKCS12=$scratch is not a regular file."
        "check|$scratch/signer.p12|||CORVANE_SIGN_PKCS12 names a key, but CORVANE_SIGN_PASSWORD_FILE names no file with its password."
        "check||$scratch/password||CORVANE_SIGN_PASSWORD_FILE is set, but CORVANE_SIGN_PKCS12 names no key to sign with."
    )
    local entry via key password gpg_key sentence status command
    mkdir -m 700 "$scratch/no-gnupg"
    for entry in "${cases[@]}"; do
        IFS='|' read -r via key password gpg_key sentence <<<"$entry"
        command=("$sign_release" check)
        if [ "$via" = package ]; then
            command=(timeout 300 "$root/dev" package windows-x64)
        fi
        status=0
        # A package that went on would build in these trees, which must not appear.
        env CORVANE_SIGN_PKCS12="$key" CORVANE_SIGN_PASSWORD_FILE="$password" \
            CORVANE_SIGN_GPG_KEY="$gpg_key" GNUPGHOME="$scratch/no-gnupg" CORVANE_DIST_DIR="$dist" \
            CORVANE_BUILD_DIR="$scratch/out/build" CORVANE_WINDOWS_BUILD_DIR="$scratch/out/build-windows" \
            CORVANE_WINDOWS_X86_BUILD_DIR="$scratch/out/build-windows-x86" \
            "${command[@]}" >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
        [ "$status" -ne 0 ] || fail "${command[*]} went on with: $sentence"
        [ "$(cat "$scratch/stderr")" = "sign-release: $sentence" ] ||
            fail "${command[*]} said \"$(cat "$scratch/stderr")\", not \"sign-release: $sentence\""
        [ "$(cd "$dist" && ls -la --time-style=+%s.%N . && sha256sum ./*)" = "$before" ] ||
            fail "dist/ changed after: $sentence"
        [ "$(ls -A "$scratch/out")" = dist ] || fail "left behind: $(ls -A "$scratch/out")"
        echo "$via stopped, dist/ as it was: $sentence"
    done
}

# A tree configured from another source folder (a clone's, named by a
# CORVANE_*_BUILD_DIR left in the environment) would build that source, and
# its program would be released and signed as this one's: ./dev package
# stops before any build, naming the tree, and dist/ stays as it was.
foreign_trees() {
    local out="$scratch/out" dist="$scratch/out/dist"
    mkdir -p "$dist" "$scratch/elsewhere"
    printf 'earlier\n' >"$dist/SHA256SUMS"
    # Each case: the part ./dev package builds, and the tree of it that
    # another source configured.
    local cases=("windows-x64|build-windows" "windows|build-windows-x86" "|build-release")
    local entry part tree status
    for entry in "${cases[@]}"; do
        IFS='|' read -r part tree <<<"$entry"
        rm -rf "${out:?}"/build*
        mkdir "$out/$tree"
        echo "CMAKE_HOME_DIRECTORY:INTERNAL=$scratch/elsewhere" >"$out/$tree/CMakeCache.txt"
        status=0
        env CORVANE_DIST_DIR="$dist" CORVANE_BUILD_DIR="$out/build" \
            CORVANE_WINDOWS_BUILD_DIR="$out/build-windows" CORVANE_WINDOWS_X86_BUILD_DIR="$out/build-windows-x86" \
            timeout 300 "$root/dev" package ${part:+"$part"} >"$scratch/stdout" 2>"$scratch/stderr" || status=$?
        [ "$status" -ne 0 ] || fail "./dev package $part released from $tree of another source"
        grep -qxF "./dev package: $out/$tree was configured from $scratch/elsewhere, not from $root: remove it or point its CORVANE_*_BUILD_DIR elsewhere." \
            "$scratch/stderr" || fail "./dev package $part did not name $tree: $(tail -n 3 "$scratch/stderr")"
        [ "$(ls -A "$out" | sort)" = "$(printf '%s\n' dist "$tree" | sort)" ] || fail "./dev package $part built: $(ls -A "$out")"
        [ "$(ls -A "$dist")" = SHA256SUMS ] && [ "$(cat "$dist/SHA256SUMS")" = earlier ] ||
            fail "dist/ changed after ./dev package $part"
        echo "./dev package ${part:-(all)} stopped before building: $tree is another source's"
    done
}

case "$case_name" in
programs) programs "${@:3}" ;;
under-wine) under_wine "${@:3}" ;;
checksums) checksums ;;
key-errors) key_errors ;;
foreign-trees) foreign_trees ;;
*) fail "no such case: $case_name" ;;
esac
