# The real-device tests draw the built-in scene package from build/generated.
add_dependencies(${target} OrvaneContent)
