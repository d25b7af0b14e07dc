# The windows' forms as C++ tables (cmake/FormTable.py, src/ui/FormTable.h),
# for the front ends that do not read .ui files; Qt's windows read the .ui
# files through uic.
find_program(VL_PYTHON3 NAMES python3 REQUIRED)

# vl_form_table(TARGET FORM ROOM): forms/FORM.ui becomes
# <build>/generated/ROOM/FORMTable.h, defining `TForm FORMTable`, included as
# "ROOM/FORMTable.h" by TARGET and whatever links it.
function(vl_form_table target form room)
  set(dir ${PROJECT_BINARY_DIR}/generated/${room})
  set(out ${dir}/${form}Table.h)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${VL_PYTHON3} -B ${PROJECT_SOURCE_DIR}/cmake/FormTable.py
            ${PROJECT_SOURCE_DIR}/forms/${form}.ui ${out} ${form}Table
    DEPENDS ${PROJECT_SOURCE_DIR}/cmake/FormTable.py ${PROJECT_SOURCE_DIR}/forms/${form}.ui
    COMMENT "Writing the table of forms/${form}.ui"
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PUBLIC ${PROJECT_BINARY_DIR}/generated)
endfunction()
