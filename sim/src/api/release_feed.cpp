// The release feed that the shell's update check polls.
#include "api/areas.h"
#include "util.h"

namespace sim {

namespace {

// Offers one release at most: the tag held by the app's control, or an empty array when none is
// set. published_at is the time of the request, so it moves on with each poll and can't tell one
// release from another.
Result<Reply> releases(Call& call) {
    auto tag = call.app.control().releaseTag();
    json list = json::array();
    if (tag)
        list.push_back({{"tag_name", *tag},
                        {"name", "Halvo Desktop " + *tag},
                        {"draft", false},
                        {"prerelease", false},
                        {"published_at", isoNow()}});
    return jsonReply(list);
}

}  // namespace

const Area& releaseArea() {
    static const Area area{
        "release feed",
        Auth::None,
        {
            {"GET",
             "/api/v1/repos/mirel/halvo/releases",
             releases,
             {Param::text("draft"), Param::text("pre-release"), Param::text("limit"), Param::text("page")}},
        },
    };
    return area;
}

}  // namespace sim
