#include "archive_writer.h"

namespace quorix {

ArchiveWriter::ArchiveWriter(std::unique_ptr<FrameArchive> archive, Report report)
    : archive_(std::move(archive)), report_(std::move(report)) {
    pending_.reserve(kBatch);
}

ArchiveWriter::~ArchiveWriter() {
    Flush();
}

void ArchiveWriter::Add(ArchiveEntry entry) {
    pending_.push_back(std::move(entry));
    if (pending_.size() >= kBatch) {
        Flush();
    }
}

bool ArchiveWriter::Flush() {
    if (pending_.empty()) {
        return !failed_;
    }
    if (failed_) {
        givenUp_ += pending_.size();
        pending_.clear();
        return false;
    }
    std::string error;
    if (archive_->Add(pending_, error)) {
        if (!error.empty()) {
            report_("the archive " + archive_->location().Describe() + ": " + error);
        }
        written_ += pending_.size();
        pending_.clear();
        return true;
    }
    return WriteToDefault(error);
}

bool ArchiveWriter::WriteToDefault(const std::string& reason) {
    const ArchiveLocation fallback = DefaultArchive();
    const std::string count = std::to_string(pending_.size()) + " frames";
    const std::string message = "cannot write " + count + " to the archive " +
                                archive_->location().Describe() + ": " + reason;
    if (fallback.path == archive_->location().path &&
        archive_->location().kind == ArchiveLocation::Kind::SQLite) {
        return GiveUp(message);
    }
    std::string error;
    if (!fallback_) {
        fallback_ = FrameArchive::Open(fallback, error);
    }
    if (fallback_ && fallback_->Add(pending_, error)) {
        report_(message + "; written to " + fallback.Describe() + " instead");
        written_ += pending_.size();
        pending_.clear();
        return true;
    }
    return GiveUp(message + "; nor to " + fallback.Describe() + ": " + error);
}

bool ArchiveWriter::GiveUp(const std::string& message) {
    report_(message + "; no more frames are archived in this run");
    failed_ = true;
    givenUp_ += pending_.size();
    pending_.clear();
    return false;
}

}  // namespace quorix
