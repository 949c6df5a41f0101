// The program takes no options, so a copy is told apart by this line, which
// `strings` finds in the binary; the build passes the version in.
[[gnu::used]] static const char version_line[] = "mirrorsort " MIRRORSORT_VERSION;
