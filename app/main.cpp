// Velmoxtune start-up. The windows are not built yet; until they are, the
// program states what it is and exits.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  bool emulated = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--emulated-device") == 0) emulated = true;
  }
  std::printf("Velmoxtune: car-audio DSP tuning tool (%s device)\n",
              emulated ? "emulated" : "USB");
  std::printf("The tuning window is not available in this build yet.\n");
  return 0;
}
