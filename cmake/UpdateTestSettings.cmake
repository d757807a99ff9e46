# Test builds only: a signing key and a loopback TLS certificate made once per build folder, so
# the application's updater can be driven end to end against a server the tests start.
set(UPDATE_TEST_DIR ${CMAKE_BINARY_DIR}/update-test)
file(MAKE_DIRECTORY ${UPDATE_TEST_DIR})
if(NOT EXISTS ${UPDATE_TEST_DIR}/minisign.pub)
  execute_process(COMMAND minisign -G -W -p ${UPDATE_TEST_DIR}/minisign.pub -s ${UPDATE_TEST_DIR}/minisign.key
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "minisign could not make the test signing key")
  endif()
endif()
if(NOT EXISTS ${UPDATE_TEST_DIR}/cert.pem)
  execute_process(COMMAND openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes
                          -days 3650 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1
                          -keyout ${UPDATE_TEST_DIR}/key.pem -out ${UPDATE_TEST_DIR}/cert.pem
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl could not make the test certificate")
  endif()
endif()
file(READ ${UPDATE_TEST_DIR}/minisign.pub pub)
string(REGEX REPLACE "\n$" "" pub "${pub}")
execute_process(COMMAND base64 -w0 ${UPDATE_TEST_DIR}/minisign.pub OUTPUT_VARIABLE pub64)
set(FERRODOC_UPDATE_PUBKEY "${pub64}" CACHE STRING "" FORCE)
set(FERRODOC_UPDATE_ENDPOINT "https://127.0.0.1:48443/ferrodoc/updater.json" CACHE STRING "" FORCE)
set(FERRODOC_UPDATE_CA_FILE "${UPDATE_TEST_DIR}/cert.pem" CACHE STRING "" FORCE)
