// Writes the bundled sample installation (not built yet).
int main() { return 1; }
