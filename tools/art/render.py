"""Runs POV-Ray on the scenes, one render thread per picture, with a cache keyed by the inputs."""

import hashlib
import os
import subprocess
from concurrent.futures import ThreadPoolExecutor

SCENES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scenes")

# Anti-aliasing settings: the final set and a quick preview set.
QUALITY = {
    "final": ["+A0.05", "+AM2", "+R3", "+Q11"],
    "quick": ["+A0.2", "+AM1", "+Q9"],
}


def _scene_digest(scene):
    h = hashlib.sha256()
    for name in sorted(os.listdir(SCENES)):
        if name.endswith((".inc", ".pov")) and (name.endswith(".inc") or name == scene):
            with open(os.path.join(SCENES, name), "rb") as f:
                h.update(name.encode() + f.read())
    return h.hexdigest()


class Job:
    def __init__(self, scene, width, height, declares, name):
        self.scene, self.width, self.height, self.declares, self.name = scene, width, height, declares, name


def run(jobs, work_dir, quality="final", workers=2):
    """Renders every job into work_dir; returns {job name: png path}."""
    os.makedirs(work_dir, exist_ok=True)
    digests = {}
    results = {}
    todo = []
    for job in jobs:
        if job.scene not in digests:
            digests[job.scene] = _scene_digest(job.scene)
        key = hashlib.sha256(repr((digests[job.scene], job.width, job.height, sorted(job.declares.items()),
                                   QUALITY[quality])).encode()).hexdigest()[:16]
        out = os.path.join(work_dir, "%s-%s.png" % (job.name, key))
        results[job.name] = out
        if not os.path.exists(out):
            todo.append((job, out))

    def one(item):
        job, out = item
        tmp = out + ".part.png"
        cmd = ["nice", "-n", "10", "povray", "+I" + os.path.join(SCENES, job.scene), "+L" + SCENES, "+O" + tmp,
               "+W%d" % job.width, "+H%d" % job.height, "+UA", "+FN8", "-J", "+WT1", "-D", "-V", "-GA"]
        cmd += QUALITY[quality]
        cmd += ["Declare=%s=%s" % (k, v) for k, v in sorted(job.declares.items())]
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if p.returncode != 0 or not os.path.exists(tmp):
            raise RuntimeError("povray failed for %s:\n%s" % (job.name, p.stdout[-3000:]))
        os.replace(tmp, out)

    if todo:
        print("rendering %d of %d pictures with POV-Ray..." % (len(todo), len(jobs)), flush=True)
        with ThreadPoolExecutor(max_workers=workers) as pool:
            for i, _ in enumerate(pool.map(one, todo)):
                if (i + 1) % 20 == 0:
                    print("  %d/%d" % (i + 1, len(todo)), flush=True)
    return results
