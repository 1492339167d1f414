// The menu program KMTSUB.
int main() { return 0; }
