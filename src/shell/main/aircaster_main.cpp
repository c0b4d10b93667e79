// Entry point of the aircaster program; the role is chosen in shell/.
int main() { return 0; }
