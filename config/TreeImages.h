// The small pictures of the mapping tree, looked up by the image keys the tree uses, and the
// data roles in which a tree node keeps its key and the key of its picture.
#pragma once

#include <QIcon>
#include <QString>
#include <QStringList>

namespace tq {

inline constexpr int kNodeKeyRole = Qt::UserRole;
inline constexpr int kNodeImageRole = Qt::UserRole + 1;

// "Closed", "ClosedDbase", "OpenDBase", "ClosedTable", "OpenTable", "Table", "Open", "Link".
const QStringList& TreeImageKeys();
// The picture under `key`; a null icon for a key the map does not hold.
QIcon TreeImage(const QString& key);

}  // namespace tq
