# Helpers shared by the project's CMake files.

# Generates C++ from .proto files with protoc; the generated .pb.cc is
# compiled through a small wrapper that hides the Windows macros from the
# protobuf headers. protoc's output has a folder of its own, a system include
# folder: its code is protoc's, and the warnings it may draw from the compiler
# (which fail our own code's build) are not ours to mend.
function(orvane_generate_protos out_var)
  set(sources)
  foreach(proto ${ARGN})
    get_filename_component(name ${proto} NAME_WE)
    get_filename_component(dir ${proto} DIRECTORY)
    set(gen ${ORVANE_PROTO_OUT})
    add_custom_command(
      OUTPUT ${gen}/${name}.pb.cc ${gen}/${name}.pb.h
      COMMAND ${Protobuf_PROTOC_EXECUTABLE} --cpp_out=${gen} -I${dir} ${proto}
      DEPENDS ${proto}
      COMMENT "protoc ${name}.proto")
    # Included by <name>: found in the system include folder, not beside the
    # wrapper as an ordinary file.
    set(wrapper ${CMAKE_BINARY_DIR}/generated/${name}.pb.wrap.cpp)
    file(WRITE ${wrapper}.in
      "#include \"Engine/Utils/NativeBegin.h\"\n#include <${name}.pb.cc>\n#include \"Engine/Utils/NativeEnd.h\"\n")
    configure_file(${wrapper}.in ${wrapper} COPYONLY)
    # Its own compiler run, so that the macros are hidden from everything
    # protoc wrote, whatever a batch read before it.
    set_source_files_properties(${wrapper} PROPERTIES OBJECT_DEPENDS ${gen}/${name}.pb.cc
                                SKIP_UNITY_BUILD_INCLUSION ON)
    list(APPEND sources ${wrapper})
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# Compiles an .rc file with wrc into a .res file: winegcc links it in as it
# is; for the Windows build windres turns it into an object the linker takes.
function(orvane_add_resources target rc_file)
  get_filename_component(name ${rc_file} NAME_WE)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${target}_${name}.res)
  get_filename_component(rc_dir ${rc_file} DIRECTORY)
  # The .rc pulls in files of its folder (other .rc files, texts, pictures):
  # any change there rebuilds the resources.
  file(GLOB rc_inputs CONFIGURE_DEPENDS ${rc_dir}/*.rc ${rc_dir}/*.txt ${rc_dir}/*.xml
       ${rc_dir}/*.ico ${rc_dir}/*.jpg ${rc_dir}/*.bmp ${rc_dir}/*.h)
  add_custom_command(
    OUTPUT ${res}
    COMMAND wrc -I${rc_dir} -I${CMAKE_BINARY_DIR}/generated -I${CMAKE_SOURCE_DIR}/include
            -o ${res} ${rc_file}
    DEPENDS ${rc_file} ${rc_inputs} ${ARGN}
    COMMENT "wrc ${name}.rc")
  if(ORVANE_WINDOWS_BUILD)
    set(obj ${res}.obj)
    add_custom_command(
      OUTPUT ${obj}
      COMMAND ${CMAKE_RC_COMPILER} -J res -O coff -i ${res} -o ${obj}
      DEPENDS ${res}
      COMMENT "windres ${name}.res")
    set(res ${obj})
  endif()
  add_custom_target(${target}_res DEPENDS ${res})
  add_dependencies(${target} ${target}_res)
  target_link_options(${target} PRIVATE ${res})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${res})
endfunction()

# A program installed under a real file name (which may hold blanks, which
# winegcc cannot write): the Winelib .so or the Windows .exe is copied to
# build/bin.
function(orvane_install_as target real_name)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}>${ORVANE_PROGRAM_SUFFIX} "${CMAKE_BINARY_DIR}/bin/${real_name}"
    COMMENT "install ${real_name}")
endfunction()
