# The animation tests build their packages with the scene tests' builder.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Scene/PackageBuilder.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/Scene)
