# Writes OUT, a source file naming the commit the tools are built from
# ("-dirty" when the work tree differs from it), rewriting it only when
# the text changes so that an unchanged tree rebuilds nothing.
set(commit "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                  OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND head)
    set(commit "${head}")
    execute_process(COMMAND ${GIT_EXECUTABLE} diff --quiet HEAD -- WORKING_DIRECTORY ${SOURCE_DIR}
                    RESULT_VARIABLE changed ERROR_QUIET)
    if(changed)
      set(commit "${commit}-dirty")
    endif()
  endif()
endif()
set(text "// Generated at build time.\n#include \"common/build_commit.h\"\n\nnamespace Brenvik::Tools {\nconst char* buildCommit() { return \"${commit}\"; }\n}  // namespace Brenvik::Tools\n")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT "${old}" STREQUAL "${text}")
  file(WRITE ${OUT} "${text}")
endif()
