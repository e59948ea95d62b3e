# Shared target settings: warnings (errors under VELQ_WERROR), sanitizers, test registration.

function(velq_defaults target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers -Wno-restrict $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
  if(VELQ_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(VELQ_SANITIZE)
  # No vptr check: our executables export their symbols, so WebKit's JavaScript VM (built without
  # RTTI) releases its shared_ptr control blocks through our instrumented copy of that code, and the
  # check then fails on WebKit's own types.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize=vptr -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# velq_test(NAME LABEL <unit|integration|e2e> SOURCES ... LIBS ... [WHOLE] [TIMEOUT s] [ENV k=v ...])
# Registers a GoogleTest executable. Cases are registered one by one unless WHOLE is given
# (used for e2e binaries that share one display and one process).
function(velq_test name)
  cmake_parse_arguments(T "WHOLE" "LABEL;TIMEOUT" "SOURCES;LIBS;ENV;ARGS" ${ARGN})
  if(NOT VELQ_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  if(VELQ_SANITIZE)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/sanitizer_defaults.cpp)
  endif()
  velq_defaults(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  # Child processes the tests start (sidecars, the client) read the sanitizer options from here.
  # Discovered tests take a single ENVIRONMENT entry: GoogleTest's discovery splits lists.
  set(env "ASAN_OPTIONS=detect_leaks=0")
  if(T_ENV)
    list(LENGTH T_ENV n_env)
    if(T_WHOLE)
      list(APPEND env ${T_ENV})
    elseif(n_env GREATER 0)
      message(FATAL_ERROR "velq_test(${name}): ENV needs WHOLE (per-case discovery keeps one entry)")
    endif()
  endif()
  if(T_WHOLE)
    add_test(NAME ${name} COMMAND ${name} ${T_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}")
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES LABELS "${T_LABEL}" TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${env}"
      EXTRA_ARGS ${T_ARGS})
  endif()
endfunction()

# velq_fuzz(NAME SOURCES ... LIBS ... [CORPUS dir])
# A libFuzzer target under VELQ_FUZZ (preset fuzz). Otherwise, when CORPUS names the kept inputs
# (seeds and former crashes), they are replayed through the same entry point as a unit test.
function(velq_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(VELQ_FUZZ)
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    if(F_CORPUS)  # read by scripts/fuzz to seed the run
      file(APPEND ${PROJECT_BINARY_DIR}/fuzz_corpora.txt "${name} ${F_CORPUS}\n")
    endif()
  elseif(VELQ_BUILD_TESTS AND F_CORPUS)
    add_executable(${name}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/testing/fuzz_replay_main.cpp)
    velq_defaults(${name}_replay)
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS})
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${F_CORPUS})
    set_tests_properties(${name}_replay PROPERTIES LABELS unit)
  endif()
endfunction()
