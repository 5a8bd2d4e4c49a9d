#include "editor/PictureDecoding.h"
#include "editor/GreyPngReader.h"
#include "editor/TwoThreads.h"
#include <algorithm>
#include <atomic>

namespace
{
juce::int64 cacheKey (const void* data) noexcept { return (juce::int64) (juce::pointer_sized_int) data; }
} // namespace

juce::Image decodePicture (const void* data, size_t size)
{
    if (auto grey = readGreyPng (data, size))
        return std::move (*grey);
    return juce::ImageFileFormat::loadFrom (data, size);
}

void decodeIntoImageCache (const std::vector<EmbeddedPicture>& pictures)
{
    struct Job
    {
        EmbeddedPicture picture;
        juce::Image image;
    };
    std::vector<Job> jobs;
    for (const auto& p : pictures)
        if (p.data != nullptr && p.size > 0 && juce::ImageCache::getFromHashCode (cacheKey (p.data)).isNull()
            && std::none_of (jobs.begin(), jobs.end(), [&] (const Job& j) { return j.picture.data == p.data; }))
            jobs.push_back ({ p, {} });
    if (jobs.empty())
        return;

    // The largest files take longest: started first, they leave the small ones to fill the gaps.
    std::stable_sort (jobs.begin(), jobs.end(), [] (const Job& a, const Job& b) { return a.picture.size > b.picture.size; });

    std::atomic<size_t> next { 0 };
    const auto decodeInTurn = [&] {
        for (auto k = next++; k < jobs.size(); k = next++)
            jobs[k].image = decodePicture (jobs[k].picture.data, (size_t) jobs[k].picture.size);
    };
    runAlongside (decodeInTurn, decodeInTurn);

    // The cache is filled from this thread only (it starts its timer when it gains an entry).
    for (const auto& job : jobs)
        juce::ImageCache::addImageToCache (job.image, cacheKey (job.picture.data));
}
