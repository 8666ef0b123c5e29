# Delay-load import libraries of system libraries that only some actions of the setup library need: each is
# loaded on the first call into it rather than with the setup library. kel_delay_import(NAME lib) makes the
# target kel_delay_<lib> from the toolchain's import library, listing every function that one offers.
find_program(KEL_DLLTOOL ${KEL_MINGW_PREFIX}-dlltool REQUIRED)
find_program(KEL_NM ${KEL_MINGW_PREFIX}-nm REQUIRED)

function(kel_delay_import lib)
  find_library(_import_${lib} NAMES lib${lib}.a REQUIRED)
  set(_dir ${CMAKE_BINARY_DIR}/delayimp)
  set(_def ${_dir}/${lib}.def)
  set(_out ${_dir}/lib${lib}_delay.a)
  # The import library's function symbols (_Name@N) give the module-definition lines (Name@N); --kill-at makes
  # the names looked up in the library the plain ones, as the normal import library has them.
  add_custom_command(OUTPUT ${_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_dir}
    COMMAND sh -c "{ echo 'LIBRARY ${lib}.dll'; echo EXPORTS; '${KEL_NM}' -g --defined-only '${_import_${lib}}' | \
sed -n 's/^[0-9a-f]* T _\\([A-Za-z][A-Za-z0-9_]*@[0-9]*\\)$/  \\1/p' | sort -u; } > '${_def}'"
    COMMAND ${KEL_DLLTOOL} --input-def ${_def} --dllname ${lib}.dll --kill-at --output-delaylib ${_out}
    DEPENDS ${_import_${lib}}
    VERBATIM)
  add_custom_target(kel_delay_${lib}_lib DEPENDS ${_out})
  add_library(kel_delay_${lib} STATIC IMPORTED GLOBAL)
  set_target_properties(kel_delay_${lib} PROPERTIES IMPORTED_LOCATION ${_out})
  add_dependencies(kel_delay_${lib} kel_delay_${lib}_lib)
endfunction()

foreach(lib odbc32 ole32 shell32)
  kel_delay_import(${lib})
endforeach()
