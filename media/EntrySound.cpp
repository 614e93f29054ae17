// Playing the current entry's sound.
#include "EntrySound.h"

#include "platform/audio/WaveDevice.h"
#include "platform/data/Table.h"
#include "store/EntryTable.h"

namespace media {

// Hands the current record's stored sound bytes to the player between Close and Open, because Open
// reads the source and Play throws on an unopened device.
void playEntrySound(data::Table& table, audio::WaveDevice& player) {
    player.Close();
    player.setSound(table.FieldByName(store::kSoundField).storedBlobData(),
                    QStringLiteral("The stored sound"));
    player.Open();
    player.Play();
}

}  // namespace media
