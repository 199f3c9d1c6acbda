// zephyls-render, run as a separate process: the PNG it writes and its usage errors.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

int render(const std::string& args) {
    const int status = std::system(("'" ZEPHYLS_RENDER "' " + args + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Image {
    png_uint_32 width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// Reads an 8-bit RGB PNG with libpng's simplified API; an empty image when it cannot.
Image readPng(const fs::path& path) {
    Image out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return out;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        return out;
    }
    out.width = image.width;
    out.height = image.height;
    out.rgb = std::move(pixels);
    return out;
}

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class RenderTool : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zephyls-render-test-" + std::to_string(getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(RenderTool, WritesTheSameSceneAtTheAskedSizeEveryRun) {
    const fs::path a = dir / "a.png", b = dir / "b.png";
    const std::string args = "--seed 11 --ticks 30 --view-mode 2 --zephyls 20 --size 200x120 -o ";
    const int status = render(args + "'" + a.string() + "'");
    if (status == 1 && !fs::exists(a)) {
        GTEST_SKIP() << "no offscreen GL context";
    }
    ASSERT_EQ(status, 0);
    ASSERT_EQ(render(args + "'" + b.string() + "'"), 0);
    EXPECT_EQ(bytesOf(a), bytesOf(b));

    const Image image = readPng(a);
    ASSERT_EQ(image.width, 200u);
    ASSERT_EQ(image.height, 120u);
    int red = 0, grey = 0;
    for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        const int r = image.rgb[i], g = image.rgb[i + 1], bl = image.rgb[i + 2];
        red += r >= 60 && g * 3 < r && bl * 3 < r;
        grey += r > 0 && r == g && g == bl;
    }
    EXPECT_GT(red, 10);
    EXPECT_GT(grey, 10);

    const fs::path other = dir / "other.png";
    ASSERT_EQ(render("--seed 12 --ticks 30 --view-mode 2 --zephyls 20 --size 200x120 -o '" +
                     other.string() + "'"),
              0);
    EXPECT_NE(bytesOf(other), bytesOf(a)) << "the seed picks the swarms";
}

TEST_F(RenderTool, BadArgumentsAreUsageErrorsAndWriteNothing) {
    const fs::path out = dir / "x.png";
    const std::string o = " -o '" + out.string() + "'";
    for (const std::string& args :
         {std::string("--size 0x10") + o, "--size 640" + o, "--size 64x48x" + o,
          "--zephyls 501" + o, "--chasers 0" + o, "--density 30001" + o, "--view-mode -1" + o,
          "--seed 4294967296" + o, "--ticks" + o, "--colour 3" + o, std::string("--seed 1")}) {
        EXPECT_EQ(render(args), 2) << args;
        EXPECT_FALSE(fs::exists(out)) << args;
    }
    EXPECT_EQ(render("-o '" + (dir / "missing" / "x.png").string() + "'"), 1);
}
