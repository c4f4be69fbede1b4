# Build settings: values fixed when the program is built. The default build leaves the cloud
# addresses and the realm unset, so each environment runs with its own defaults; a release build
# (-DVASK_RELEASE=ON) sets them to the production values.
option(VASK_RELEASE "Build with the release configuration's build-time values" OFF)

set(VASK_TEST_ACCOUNT_URL "https://account.test.vask-cloud.example" CACHE STRING "test cloud account service")
set(VASK_TEST_SERVER_URL "https://server.test.vask-cloud.example" CACHE STRING "test cloud server")
set(VASK_TEST_MARKETPLACE_URL "https://market.test.vask-cloud.example" CACHE STRING "test cloud marketplace")
set(VASK_TEST_REGISTRY_URL "https://registry.test.vask-cloud.example" CACHE STRING "test cloud package registry")
set(VASK_PROD_ACCOUNT_URL "https://account.vask-cloud.example" CACHE STRING "production account service")
set(VASK_PROD_SERVER_URL "https://server.vask-cloud.example" CACHE STRING "production server")
set(VASK_PROD_MARKETPLACE_URL "https://market.vask-cloud.example" CACHE STRING "production marketplace")
set(VASK_PROD_REGISTRY_URL "https://registry.vask-cloud.example" CACHE STRING "production package registry")
set(VASK_UPDATE_ENDPOINT_HOST "https://releases.vask-cloud.example" CACHE STRING "release endpoint origin")
set(VASK_APP_VERSION "${PROJECT_VERSION}" CACHE STRING "application version")
file(READ ${CMAKE_CURRENT_SOURCE_DIR}/manifest/update-public-key.txt VASK_DEFAULT_UPDATE_PUBKEY)
string(STRIP "${VASK_DEFAULT_UPDATE_PUBKEY}" VASK_DEFAULT_UPDATE_PUBKEY)
set(VASK_UPDATE_PUBKEY "${VASK_DEFAULT_UPDATE_PUBKEY}" CACHE STRING "minisign public key (base64 of the key file)")

if(VASK_RELEASE)
  set(_account "${VASK_PROD_ACCOUNT_URL}")
  set(_server "${VASK_PROD_SERVER_URL}")
  set(_market "${VASK_PROD_MARKETPLACE_URL}")
  set(_registry "${VASK_PROD_REGISTRY_URL}")
  set(_realm "vask-prod")
else()
  set(_account "")
  set(_server "")
  set(_market "")
  set(_registry "")
  set(_realm "")
endif()

# The development environment finds the account service's and the server's source trees (their
# working folders and configuration files) three levels above this folder. The default is a
# scratch layout in the build folder, so a development start works without those trees.
set(VASK_DEV_PROJECT_DIR "${CMAKE_BINARY_DIR}/dev/workspace/desktop/shell" CACHE PATH "project directory for development services")
file(MAKE_DIRECTORY ${VASK_DEV_PROJECT_DIR} ${VASK_DEV_PROJECT_DIR}/../../../tond-account ${VASK_DEV_PROJECT_DIR}/../../../tond-server)

set(VASK_BUILD_DEFINITIONS
  "VASK_PROJECT_DIR=\"${VASK_DEV_PROJECT_DIR}\""
  "VASK_BUILD_ACCOUNT_BASE_URL=\"${_account}\""
  "VASK_BUILD_SERVER_BASE_URL=\"${_server}\""
  "VASK_BUILD_MARKETPLACE_URL=\"${_market}\""
  "VASK_BUILD_REGISTRY_URL=\"${_registry}\""
  "VASK_BUILD_FRIENDS_REALM=\"${_realm}\""
  "VASK_BUILD_APP_VERSION=\"${VASK_APP_VERSION}\""
  "VASK_TEST_ACCOUNT_URL=\"${VASK_TEST_ACCOUNT_URL}\""
  "VASK_TEST_SERVER_URL=\"${VASK_TEST_SERVER_URL}\""
  "VASK_TEST_MARKETPLACE_URL=\"${VASK_TEST_MARKETPLACE_URL}\""
  "VASK_TEST_REGISTRY_URL=\"${VASK_TEST_REGISTRY_URL}\""
  "VASK_PROD_ACCOUNT_URL=\"${VASK_PROD_ACCOUNT_URL}\""
  "VASK_PROD_SERVER_URL=\"${VASK_PROD_SERVER_URL}\""
  "VASK_PROD_MARKETPLACE_URL=\"${VASK_PROD_MARKETPLACE_URL}\""
  "VASK_PROD_REGISTRY_URL=\"${VASK_PROD_REGISTRY_URL}\""
  "VASK_UPDATE_ENDPOINT_HOST=\"${VASK_UPDATE_ENDPOINT_HOST}\""
  "VASK_UPDATE_PUBKEY=\"${VASK_UPDATE_PUBKEY}\""
)
