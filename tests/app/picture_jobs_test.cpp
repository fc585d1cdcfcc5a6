// Chosen picture files looked at on workers: the answers of a slot's older choices are dropped,
// whatever order they come in, and only the newest choice's answer reaches the App.
#include "app/picture_jobs.h"

#include <gtest/gtest.h>

#include "app/workers.h"
#include "gfx/imgutil.h"
#include "support/app_test.h"
#include "support/system_doubles.h"

namespace {

class PictureJobsTest : public AppTest {
protected:
    std::vector<std::string> seen;
    // A job that notes its work, its answer and its being dropped.
    PictureJob job(const std::string& slot, const std::string& name) {
        auto worked = std::make_shared<bool>(false);
        return {slot, [worked] { *worked = true; },
                [this, worked, name](App&) { seen.push_back(name + (*worked ? " answered" : " answered unworked")); },
                [this, name] { seen.push_back(name + " dropped"); }};
    }
};

TEST_F(PictureJobsTest, OnlyEachSlotsNewestAnswerCountsWhateverOrderTheyArriveIn) {
    RecordedWorkers workers;
    start_picture_job(app(), job("wallpaper", "first wallpaper"));
    start_picture_job(app(), job("wallpaper", "second wallpaper"));
    start_picture_job(app(), job("cover of a", "cover"));
    ASSERT_EQ(workers.count(), 3u);
    EXPECT_TRUE(picture_job_waiting(app(), "wallpaper"));

    take_picture_answers(app());
    EXPECT_TRUE(seen.empty()) << "nothing has answered yet";

    // The newest first, then the cover, then the stale one: it cannot undo the newer choice.
    workers.run_on_thread(1);
    workers.run_on_thread(2);
    take_picture_answers(app());
    EXPECT_EQ(seen, (std::vector<std::string>{"second wallpaper answered", "cover answered"}));
    EXPECT_FALSE(picture_job_waiting(app(), "wallpaper"));
    const int redraws = t.window->redraws;
    workers.run_on_thread(0);
    take_picture_answers(app());
    EXPECT_EQ(seen.back(), "first wallpaper dropped");
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(t.window->redraws, redraws + 1);

    // The other way round the older answer is dropped as well.
    seen.clear();
    start_picture_job(app(), job("wallpaper", "third"));
    start_picture_job(app(), job("wallpaper", "fourth"));
    workers.run_on_thread(3);
    take_picture_answers(app());
    EXPECT_EQ(seen, (std::vector<std::string>{"third dropped"}));
    EXPECT_TRUE(picture_job_waiting(app(), "wallpaper"));
    workers.run_on_thread(4);
    take_picture_answers(app());
    EXPECT_EQ(seen, (std::vector<std::string>{"third dropped", "fourth answered"}));
}

TEST_F(PictureJobsTest, ADroppedSlotAFailingWorkAndAWorkerThatCannotStart) {
    RecordedWorkers workers;
    start_picture_job(app(), job("cover of a", "undone"));
    drop_picture_job(app(), "cover of a");
    EXPECT_FALSE(picture_job_waiting(app(), "cover of a"));
    workers.run_on_thread(0);
    take_picture_answers(app());
    EXPECT_EQ(seen, (std::vector<std::string>{"undone dropped"}));

    // A work that throws is logged, and its answer still comes with what it had set.
    seen.clear();
    start_picture_job(app(), {"wallpaper", [] { throw std::runtime_error("no memory"); },
                              [this](App&) { seen.push_back("answered"); }, {}});
    workers.run_on_thread(1);
    take_picture_answers(app());
    EXPECT_EQ(seen, (std::vector<std::string>{"answered"}));

    // No thread to give: the choice is not left waiting for an answer that never comes.
    RefusedWorkers refused;
    EXPECT_THROW(start_picture_job(app(), job("wallpaper", "never")), std::system_error);
    EXPECT_FALSE(picture_job_waiting(app(), "wallpaper"));
    EXPECT_TRUE(settle_picture_jobs(app(), std::chrono::milliseconds(0)));
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(PictureJobsTest, ChosenFilesAreLookedAtOnWorkers) {
    TempDir dir;
    auto png = encode_png(RgbaImage(4, 4));
    ASSERT_TRUE(png);
    write_text(dir / "good.png", *png);
    write_text(dir / "bad.png", "\x89PNG\r\n\x1a\nnot really");
    std::map<std::string, bool> answers;
    for (const char* name : {"good.png", "bad.png", "missing.png"})
        check_chosen_picture(app(), name, dir / name,
                             [&answers, name](App&, bool opens) { answers[name] = opens; });
    ASSERT_TRUE(settle_picture_jobs(app()));
    EXPECT_EQ(answers, (std::map<std::string, bool>{{"good.png", true}, {"bad.png", false}, {"missing.png", false}}));
}

}  // namespace
