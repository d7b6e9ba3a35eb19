// An empty program: linked with a whole room and the rooms it may use, it builds only
// when the room calls nothing outside them.
int main() { return 0; }
