// The path of the built backend lives in this one file, so that the other test files do not
// depend on where the build folder is and a second checkout reuses their compiled objects.

namespace kestrova::test {

extern const char* const kBackendBinary;
const char* const kBackendBinary = KESTROVA_BACKEND_BIN;

// The repository (its node_modules hold the test servers).
extern const char* const kSourceDir;
const char* const kSourceDir = KESTROVA_SOURCE_DIR;

}  // namespace kestrova::test
