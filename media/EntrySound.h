// Playing the current entry's sound.
#pragma once

namespace audio {
class WaveDevice;
}
namespace data {
class Table;
}

namespace media {

// Plays the sound stored in table's current entry straight from memory (nothing of it is written to
// a file): stops the player, opens the stored bytes and plays them, and returns while they sound.
void playEntrySound(data::Table& table, audio::WaveDevice& player);

}  // namespace media
