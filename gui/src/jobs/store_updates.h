#pragma once
// Read-modify-write of a session's manifest.json and config.json for the
// jobs that change a few of their fields. Each update holds the session's
// ledger lock, reads the file as it is now, lets the caller change only its
// own fields and writes the file back atomically, so two writers (in this
// program or another) never undo each other's changes. Like every writer under
// that lock, each first moves on a recorded head that a crash left behind
// (bring_manifest_head_forward).

#include <functional>
#include <string>

#include "core/error.h"
#include "core/manifest.h"
#include "core/project_config.h"
#include "core/store_paths.h"
#include "platform/result.h"

namespace kestrove::gui {

Status<ContextError> update_project_config(const ProjectPaths& paths,
                                           const std::function<void(ProjectConfig&)>& change);

Status<ContextError> update_manifest(const ProjectPaths& paths,
                                     const std::function<void(WorkManifest&)>& change);

}  // namespace kestrove::gui
