// The I/O floor of the conversion: read the whole input file, write a third
// of its bytes to the output file, and nothing else.
// usage: io_floor IN OUT
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) return 1;
  std::fseek(in, 0, SEEK_END);
  const long size = std::ftell(in);
  std::fseek(in, 0, SEEK_SET);
  std::vector<unsigned char> bytes(static_cast<size_t>(size));
  if (std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) return 1;
  std::fclose(in);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) return 1;
  const size_t third = bytes.size() / 3;
  if (std::fwrite(bytes.data(), 1, third, out) != third) return 1;
  return std::fclose(out) == 0 ? 0 : 1;
}
