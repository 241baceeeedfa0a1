# Every test gets one label, so a group runs on its own: `ctest -L unit` (fast, in-process),
# `-L window` (real QML windows), `-L e2e` (the CLI, the server and the app as processes),
# `-L slow` (PostgreSQL, leak-checked and sanitizer copies, the screenshot walk). A folder's
# tests are labelled by name when the folder ends, so tests added with a plain add_test count too.
function(dz_label_tests_now)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(t IN LISTS tests)
    if(t MATCHES "_postgres$|_leaks$|_asan$|^screenshots|^demo_content_layout$|^server_accounts$|^server_mail$")
      set(label slow)
    elseif(t MATCHES "window|_qml$")
      set(label window)
    elseif(t MATCHES "^e2e_|_e2e$|^demo_|_cli$|^server_nginx|^server_systemd|^app_install|^media_play_render|^package")
      set(label e2e)
    else()
      set(label unit)
    endif()
    set_property(TEST ${t} PROPERTY LABELS ${label})
  endforeach()
endfunction()

function(dz_label_tests_of_this_folder)
  get_property(deferred DIRECTORY PROPERTY DZ_LABELS_DEFERRED)
  if(NOT deferred)
    set_property(DIRECTORY PROPERTY DZ_LABELS_DEFERRED TRUE)
    cmake_language(DEFER CALL dz_label_tests_now)
  endif()
endfunction()

# Registers COMMAND as CTest test `name`, offscreen, with a time limit (300 s unless
# given) and the environment entries in `env`.
function(dz_register_test name timeout env)
  add_test(NAME ${name} COMMAND ${ARGN})
  dz_label_tests_of_this_folder()
  if(NOT timeout)
    set(timeout 300)
  endif()
  # Everything runs several times slower under the sanitizers.
  if(DUZUZUDA_SANITIZE)
    math(EXPR timeout "${timeout} * 4")
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout} ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${env}")
endfunction()

# dz_add_test(name SOURCES a.cpp ... LIBS lib ...): one QtTest executable, registered with CTest.
# Every test runs offscreen with a private HOME and XDG dirs so no state leaks between runs.
function(dz_add_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;ENV" ${ARGN})
  qt_add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  dz_register_test(${name} "${T_TIMEOUT}" "QT_LOGGING_RULES=duzuzuda.*.info=true;${T_ENV}" ${name})
endfunction()

# dz_add_leak_test(name [TIMEOUT s] COMMAND ...): runs COMMAND with DZ_CLI naming the CLI
# linked with LeakSanitizer; a command that leaks ends with status 23 and fails the test.
set(DZ_LSAN_OPTIONS "exitcode=23:fast_unwind_on_malloc=0:suppressions=${CMAKE_CURRENT_LIST_DIR}/core/lsan.supp")
function(dz_add_leak_test name)
  cmake_parse_arguments(L "" "TIMEOUT" "COMMAND" ${ARGN})
  dz_register_test(${name} "${L_TIMEOUT}"
    "DZ_CLI=$<TARGET_FILE:duzuzuda-cli-lsan>;LSAN_OPTIONS=${DZ_LSAN_OPTIONS}" ${L_COMMAND})
endfunction()
