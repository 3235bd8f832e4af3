#pragma once

#include <QString>

/// What can stand under a name in a folder besides a plain file.
enum class PlantedEntry { File, LinkToFile, LinkToNothing, Folder, Fifo, Socket };

constexpr PlantedEntry kEveryPlantedEntry[] = {
    PlantedEntry::File,   PlantedEntry::LinkToFile, PlantedEntry::LinkToNothing,
    PlantedEntry::Folder, PlantedEntry::Fifo,       PlantedEntry::Socket};

const char *plantedEntryLabel(PlantedEntry kind);

/// Makes an entry of that kind at `path`; a link points at `target` (a file, or for a link to
/// nothing a name that is not there), a file holds `bytes`. False when it could not be made.
bool plantEntry(PlantedEntry kind, const QString &path, const QString &target,
                const QByteArray &bytes = {});
