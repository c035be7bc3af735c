# For the scripts that build and run the fuzz targets (cmake -P): their
# arguments, their steps, and the clang build of the project with
# NORVALE_FUZZ=ON they are built in.

# Stops the script unless every variable named in ARGN was given with -D.
function(fuzz_require)
  foreach(var ${ARGN})
    if(NOT DEFINED ${var})
      get_filename_component(script ${CMAKE_SCRIPT_MODE_FILE} NAME)
      message(FATAL_ERROR "${script} needs -D${var}=...")
    endif()
  endforeach()
endfunction()

# Runs the command in ARGN; a failure stops the script with its status.
function(fuzz_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "failed (${status}): ${command}")
  endif()
endfunction()

# Configures `build_dir` as a clang build with the fuzzer's instrumentation
# and sanitizers (once) and builds `target` in it.
function(fuzz_build source_dir build_dir cxx cc target)
  # libstdc++ 12 offers std::expected only when the compiler announces C++20
  # concepts in full; clang 16 implements what it needs but announces less.
  set(flags "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -U__cpp_concepts -D__cpp_concepts=202002L")
  if(NOT EXISTS ${build_dir}/build.ninja)
    fuzz_run(${CMAKE_COMMAND} -S ${source_dir} -B ${build_dir} -G Ninja -DNORVALE_FUZZ=ON
             -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=${cxx} -DCMAKE_C_COMPILER=${cc}
             "-DCMAKE_CXX_FLAGS=${flags}")
  endif()
  fuzz_run(${CMAKE_COMMAND} --build ${build_dir} --target ${target} -- -j4)
endfunction()
