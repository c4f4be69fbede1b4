# The web interface is built with Vite, every file of web/dist is brotli-compressed and the set is
# compiled into the executable as a GResource (prefix /vask-ui). Icons travel the same way.
set(WEB_DIR ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(WEB_ASSET_DIR ${CMAKE_CURRENT_BINARY_DIR}/web-assets)
file(GLOB_RECURSE WEB_INPUTS CONFIGURE_DEPENDS ${WEB_DIR}/src/* ${WEB_DIR}/public/*)
list(APPEND WEB_INPUTS ${WEB_DIR}/index.html ${WEB_DIR}/package.json ${WEB_DIR}/package-lock.json
  ${WEB_DIR}/vite.config.ts ${WEB_DIR}/tsconfig.json ${WEB_DIR}/scripts/pack-assets.mjs)

set(VASK_WEB_RESOURCE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/web_resources.c)
add_custom_command(
  OUTPUT ${VASK_WEB_RESOURCE_SOURCE}
  COMMAND ${NPM} run --silent build
  COMMAND ${NODE} scripts/pack-assets.mjs dist ${WEB_ASSET_DIR}
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${WEB_ASSET_DIR} --generate-source --c-name=vask_web
    --target=${VASK_WEB_RESOURCE_SOURCE} ${WEB_ASSET_DIR}/assets.gresource.xml
  DEPENDS ${WEB_INPUTS}
  WORKING_DIRECTORY ${WEB_DIR}
  COMMENT "Building and packing the web interface"
  VERBATIM)

set(VASK_ICON_RESOURCE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/icon_resources.c)
add_custom_command(
  OUTPUT ${VASK_ICON_RESOURCE_SOURCE}
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${CMAKE_CURRENT_SOURCE_DIR}/icons --generate-source
    --c-name=vask_icons --target=${VASK_ICON_RESOURCE_SOURCE} ${CMAKE_CURRENT_SOURCE_DIR}/icons/icons.gresource.xml
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/icons/icons.gresource.xml ${CMAKE_CURRENT_SOURCE_DIR}/icons/32x32.png
    ${CMAKE_CURRENT_SOURCE_DIR}/icons/128x128.png
  VERBATIM)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/generated)
