// Keeps the generator library non-empty before the first generator lands.
namespace lumora::tools { int placeholder() { return 0; } }
