# The web interface's tests beyond its unit tests: the TypeScript stand-ins' own tests, the built
# interface in Chromium against the stand-ins, and the interface in the real shell under a window
# manager.

# The stand-ins are compiled once for every test that runs them.
add_test(NAME standin_build COMMAND ${NPM} run --silent build WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tools/standin)
set_tests_properties(standin_build PROPERTIES FIXTURES_SETUP standin)

add_test(NAME standin_unit COMMAND ${NODE} --test dist/ WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tools/standin)
set_tests_properties(standin_unit PROPERTIES FIXTURES_REQUIRED standin TIMEOUT ${VASK_PROCESS_TEST_TIMEOUT})

# web/dist is built with the shell (cmake/web_assets.cmake). One entry per file, each with its own
# stand-ins, browser and time limit, running beside the other tests.
file(GLOB E2E_BROWSER_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/web/browser/*.test.mjs)
foreach(test_file ${E2E_BROWSER_TESTS})
  get_filename_component(test_name ${test_file} NAME_WE)
  add_test(NAME e2e_web_browser_${test_name}
    COMMAND ${NODE} --test ${test_file}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/tests/e2e)
  # One browser at a time: the files measure rendering and timing, which a machine running several
  # browsers beside the shell tests skews.
  set_tests_properties(e2e_web_browser_${test_name} PROPERTIES FIXTURES_REQUIRED standin TIMEOUT ${VASK_E2E_TIMEOUT}
    RESOURCE_LOCK chromium)
endforeach()

add_test(NAME e2e_web_shell
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/integration/sandbox.sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/web/shell/with-openbox.sh
    ${NODE} --test --test-concurrency=1 web/shell/
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set_tests_properties(e2e_web_shell PROPERTIES ENVIRONMENT "VASK_DESKTOP_BINARY=${VASK_STAGE_DIR}/vask-desktop" TIMEOUT ${VASK_E2E_TIMEOUT})

# Signing in needs the daemon's sign-in routes, which only the TypeScript stand-ins serve: a second
# stage holds the shell with them beside it (as `make run` does), and an xdg-open that approves the
# stand-in's login page goes first on PATH (the test sets it).
set(VASK_STANDIN_STAGE_DIR ${CMAKE_BINARY_DIR}/standin-stage)
add_test(NAME standin_stage
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/standin-stage.sh ${VASK_STANDIN_STAGE_DIR}
    ${VASK_STAGE_DIR}/vask-desktop ${VASK_STAGE_DIR}/vask)
set_tests_properties(standin_stage PROPERTIES FIXTURES_SETUP standin_stage)

add_test(NAME e2e_web_shell_signin
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/integration/sandbox.sh ${CMAKE_CURRENT_SOURCE_DIR}/e2e/web/shell/with-openbox.sh
    ${NODE} --test --test-concurrency=1 web/shell-signin/
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
set_tests_properties(e2e_web_shell_signin PROPERTIES
  ENVIRONMENT "VASK_DESKTOP_BINARY=${VASK_STANDIN_STAGE_DIR}/vask-desktop"
  FIXTURES_REQUIRED "standin;standin_stage" TIMEOUT ${VASK_E2E_TIMEOUT})

# The friend file pick in the real shell plays the daemon's friend service with the TypeScript stand-in.
set_tests_properties(e2e_friend-file-pick PROPERTIES FIXTURES_REQUIRED standin)
