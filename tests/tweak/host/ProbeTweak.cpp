// A tweak that does nothing: the loader tests install copies of it under
// several names to see which ones a filter selects.
__attribute__((constructor)) static void initializeProbeTweak() {}
