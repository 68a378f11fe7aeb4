// The second bundle, loaded after the first frame. The tool-result renderers register themselves
// from here; until they exist it registers nothing.
export {};
