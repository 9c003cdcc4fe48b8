// The cheapest possible tweak: a load-time constructor with nothing in it.
__attribute__((constructor)) static void initializeEmptyTweak() {}
