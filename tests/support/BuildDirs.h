#pragma once

#include <cstdlib>
#include <string>

// The source and build folders of this tree. VL_SOURCE_DIR / VL_BINARY_DIR
// in the environment win (CTest sets them); a test program run by hand falls
// back to the folders it was built from, which vl_add_test compiles in.
#if !defined(VL_SOURCE_DIR_DEFAULT) || !defined(VL_BINARY_DIR_DEFAULT)
#error "BuildDirs.h is for programs made by vl_add_test"
#endif

inline std::string SourceDir()
{
    const char* value = std::getenv("VL_SOURCE_DIR");
    return value != nullptr && *value != '\0' ? value : VL_SOURCE_DIR_DEFAULT;
}

inline std::string BinaryDir()
{
    const char* value = std::getenv("VL_BINARY_DIR");
    return value != nullptr && *value != '\0' ? value : VL_BINARY_DIR_DEFAULT;
}
