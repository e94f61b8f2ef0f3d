// Fontconfig, which finds the labels' font, keeps its caches until the process ends;
// the leak checker of sanitized builds is for our memory, not those. Compiled into
// every sanitized program that paints labels, and into no other.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
