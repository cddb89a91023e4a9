# Authenticode signing with osslsigncode, reproducible: no time-stamp server, and the signing
# time that osslsigncode puts into the signed attributes is pinned, so two builds of the same
# input give the same bytes.
#
#   zeptal_authenticode_sign(OUTPUT <signed file> INPUT <file>
#                            CERT <signer PEM> KEY <key PEM> [CHAIN <CA PEM>...]
#                            [HASH sha256|sha1] [TIME <unix time>] [DEPENDS <file|target>...])
#       A custom command that writes OUTPUT, a signed copy of INPUT. The signature carries CERT
#       and every certificate in CHAIN (put the issuing CA there, and the root as well where the
#       chain is to be checked against it). INPUT may be a generator expression such as
#       $<TARGET_FILE:tgt>; then name tgt in DEPENDS. OUTPUT may equal INPUT: the file is then
#       signed in place (through a temporary file), which suits a POST_BUILD step only.
#
#   zeptal_authenticode_sign_target(<target> CERT <PEM> KEY <PEM> [CHAIN ...] [HASH ...] [TIME ...])
#       Signs the target's own file in place after each link.
#
# Variables: ZEPTAL_TEST_PKI_DIR, ZEPTAL_TEST_ROOT_CERT (DER), ZEPTAL_TEST_ROOT_CERT_PEM,
# ZEPTAL_TEST_CA_CERT, ZEPTAL_TEST_PUBLISHER_CERT, ZEPTAL_TEST_PUBLISHER_KEY (the expected
# publisher of the test PKI), ZEPTAL_SIGNING_TIME (the pinned signing time).
#
# Run as a script (cmake -P) it performs one signing; the functions above call it that way.

if(CMAKE_SCRIPT_MODE_FILE)
    # -DIN= -DOUT= -DCERTS=<PEM files separated by |, signer first> -DKEY= -DHASH= -DTIME=
    # -DOSSLSIGNCODE=
    string(REPLACE "|" ";" CERTS "${CERTS}")
    set(_bundle "${OUT}.certs.pem")
    set(_text "")
    foreach(_c IN LISTS CERTS)
        file(READ "${_c}" _pem)
        string(APPEND _text "${_pem}")
    endforeach()
    file(WRITE "${_bundle}" "${_text}")
    set(_to "${OUT}")
    if(IN STREQUAL OUT)
        set(_to "${OUT}.signing")
    endif()
    file(REMOVE "${_to}")
    execute_process(
        COMMAND "${OSSLSIGNCODE}" sign -certs "${_bundle}" -key "${KEY}" -h "${HASH}"
                -time "${TIME}" -in "${IN}" -out "${_to}"
        RESULT_VARIABLE _rc OUTPUT_VARIABLE _out ERROR_VARIABLE _out)
    file(REMOVE "${_bundle}")
    if(NOT _rc EQUAL 0)
        file(REMOVE "${_to}")
        message(FATAL_ERROR "osslsigncode failed to sign ${IN}:\n${_out}")
    endif()
    if(NOT _to STREQUAL OUT)
        file(RENAME "${_to}" "${OUT}")
    endif()
    return()
endif()

include_guard(GLOBAL)

find_program(ZEPTAL_OSSLSIGNCODE osslsigncode REQUIRED)

set(ZEPTAL_TEST_PKI_DIR "${CMAKE_CURRENT_LIST_DIR}/../tests/pki")
get_filename_component(ZEPTAL_TEST_PKI_DIR "${ZEPTAL_TEST_PKI_DIR}" ABSOLUTE)
set(ZEPTAL_TEST_PKI_DIR "${ZEPTAL_TEST_PKI_DIR}" CACHE INTERNAL "Test PKI (tests/pki)")
set(ZEPTAL_TEST_ROOT_CERT "${ZEPTAL_TEST_PKI_DIR}/root.der" CACHE INTERNAL
    "Test root certificate (DER): the certificate the stand-in root-fix tool adds")
set(ZEPTAL_TEST_ROOT_CERT_PEM "${ZEPTAL_TEST_PKI_DIR}/root.pem" CACHE INTERNAL "")
set(ZEPTAL_TEST_CA_CERT "${ZEPTAL_TEST_PKI_DIR}/ca.pem" CACHE INTERNAL "")
set(ZEPTAL_TEST_PUBLISHER_CERT "${ZEPTAL_TEST_PKI_DIR}/publisher-a.pem" CACHE INTERNAL "")
set(ZEPTAL_TEST_PUBLISHER_KEY "${ZEPTAL_TEST_PKI_DIR}/publisher-a.key" CACHE INTERNAL "")
# 2024-01-01 00:00:00 UTC, inside the validity of every test certificate.
set(ZEPTAL_SIGNING_TIME 1704067200 CACHE STRING "Signing time (unix) written into Authenticode signatures")

set(_ZEPTAL_SIGNING_SCRIPT "${CMAKE_CURRENT_LIST_FILE}" CACHE INTERNAL "")

function(_zeptal_sign_command out_var)
    cmake_parse_arguments(PARSE_ARGV 1 S "" "OUTPUT;INPUT;CERT;KEY;HASH;TIME" "CHAIN;DEPENDS")
    foreach(_req OUTPUT INPUT CERT KEY)
        if(NOT S_${_req})
            message(FATAL_ERROR "zeptal_authenticode_sign: ${_req} is required")
        endif()
    endforeach()
    if(S_UNPARSED_ARGUMENTS)
        message(FATAL_ERROR "zeptal_authenticode_sign: unknown arguments ${S_UNPARSED_ARGUMENTS}")
    endif()
    if(NOT S_HASH)
        set(S_HASH sha256)
    endif()
    if(NOT S_HASH MATCHES "^(sha256|sha1)$")
        message(FATAL_ERROR "zeptal_authenticode_sign: HASH must be sha256 or sha1, not ${S_HASH}")
    endif()
    if(NOT S_TIME)
        set(S_TIME ${ZEPTAL_SIGNING_TIME})
    endif()
    set(_certs ${S_CERT} ${S_CHAIN})
    string(REPLACE ";" "|" _certs_arg "${_certs}")
    set(${out_var}
        ${CMAKE_COMMAND} "-DIN=${S_INPUT}" "-DOUT=${S_OUTPUT}" "-DCERTS=${_certs_arg}"
        "-DKEY=${S_KEY}" "-DHASH=${S_HASH}" "-DTIME=${S_TIME}"
        "-DOSSLSIGNCODE=${ZEPTAL_OSSLSIGNCODE}" -P "${_ZEPTAL_SIGNING_SCRIPT}"
        PARENT_SCOPE)
    set(${out_var}_DEPENDS ${_certs} ${S_KEY} ${S_DEPENDS} "${_ZEPTAL_SIGNING_SCRIPT}" PARENT_SCOPE)
endfunction()

function(zeptal_authenticode_sign)
    cmake_parse_arguments(PARSE_ARGV 0 S "" "OUTPUT;INPUT" "")
    _zeptal_sign_command(_cmd ${ARGN})
    set(_deps ${_cmd_DEPENDS})
    if(NOT S_INPUT MATCHES "^\\$<")
        list(APPEND _deps "${S_INPUT}")
    endif()
    add_custom_command(OUTPUT "${S_OUTPUT}"
        COMMAND ${_cmd}
        DEPENDS ${_deps}
        COMMENT "Signing ${S_OUTPUT}"
        VERBATIM)
endfunction()

function(zeptal_authenticode_sign_target target)
    _zeptal_sign_command(_cmd OUTPUT "$<TARGET_FILE:${target}>" INPUT "$<TARGET_FILE:${target}>" ${ARGN})
    add_custom_command(TARGET ${target} POST_BUILD COMMAND ${_cmd} VERBATIM)
endfunction()
