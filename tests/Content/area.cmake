# The content tests read what the build made in build/generated.
add_dependencies(${target} OrvaneContent)
