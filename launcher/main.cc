// The launcher KAMOT.
int main() { return 0; }
