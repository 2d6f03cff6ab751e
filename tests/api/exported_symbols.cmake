# Lists the dynamic symbols that the library defines and compares them with the three
# entry points and the members of the exported RenderSystem class (constructor and
# destructor in their complete and base forms, both conversions, impl). Symbols the
# sanitizer runtimes add to instrumented builds are ignored.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ [A-Za-z] (.+)$")
    set(name "${CMAKE_MATCH_1}")
    if(NOT name MATCHES "^(__asan|__ubsan|__sanitizer|__lsan|__tsan|_fini|_init|_end|_edata|__bss_start)")
      list(APPEND found "${name}")
    endif()
  endif()
endforeach()
list(SORT found)
set(expected TVLGetGenericInterface TVLGetTavelinVersion TVLGetTavelinVersionString
  _ZN7Tavelin12RenderSystemC1ERKNS_18CTVLRenderSettingsE
  _ZN7Tavelin12RenderSystemC2ERKNS_18CTVLRenderSettingsE
  _ZN7Tavelin12RenderSystemD1Ev
  _ZN7Tavelin12RenderSystemD2Ev
  _ZNK7Tavelin12RenderSystem4implEv
  _ZNK7Tavelin12RenderSystemclEPfS1_S1_
  _ZNK7Tavelin12RenderSystemclEPfS1_S1_S1_)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
message(STATUS "exports: ${found}")
