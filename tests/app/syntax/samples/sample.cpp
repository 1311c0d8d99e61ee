// A sample of what the highlighter must agree on.
#include <string>
#include "local.hpp"
#define SQUARE(x) ((x) * (x))

namespace demo {

/* A block comment
   over two lines */
template <typename T>
class Box : public Base<T> {
public:
    explicit Box(T value) : value_(value) {}
    T get() const noexcept { return value_; }
    static constexpr int kSize = 0x1F + 42u;

private:
    T value_;
};

const char* raw = R"sep(a "raw" string )" still inside)sep";
std::string text = "escape \n and \"quote\"";
char c = '\'';
auto lambda = [&](int a, double b) -> double { return a * b + 1.5e3; };

int main(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) {
        if (argv[i] == nullptr) continue;
    }
    return SQUARE(2) > 3 ? 0 : 1;  // état
}

} // namespace demo
