#!/bin/sh
# Writes wave.bvh, the small motion file the stand-in host's tests play: one second at
# 25 frames per second of a person standing, swaying a little and waving the right hand
# above the shoulder while the head follows it. The skeleton is a subset of the host's
# 59 joints (no fingers, no Neck1) plus one joint it does not have (RightToeBase), and
# uses the common Z-X-Y rotation channel order. Values are rounded to two decimals so
# that tests can quote them.
#
#   tools/hostsim/data/make-wave-bvh.sh > tools/hostsim/data/wave.bvh
set -eu

cat <<'END_OF_HIERARCHY'
HIERARCHY
ROOT Hips
{
  OFFSET 0.00 0.00 0.00
  CHANNELS 6 Xposition Yposition Zposition Zrotation Xrotation Yrotation
  JOINT Spine
  {
    OFFSET 0.00 10.00 0.00
    CHANNELS 3 Zrotation Xrotation Yrotation
    JOINT Spine1
    {
      OFFSET 0.00 12.00 0.00
      CHANNELS 3 Zrotation Xrotation Yrotation
      JOINT Spine2
      {
        OFFSET 0.00 12.00 0.00
        CHANNELS 3 Zrotation Xrotation Yrotation
        JOINT Neck
        {
          OFFSET 0.00 15.00 -1.00
          CHANNELS 3 Zrotation Xrotation Yrotation
          JOINT Head
          {
            OFFSET 0.00 11.00 1.00
            CHANNELS 3 Zrotation Xrotation Yrotation
            End Site
            {
              OFFSET 0.00 17.00 0.00
            }
          }
        }
        JOINT RightShoulder
        {
          OFFSET -3.00 12.00 -1.00
          CHANNELS 3 Zrotation Xrotation Yrotation
          JOINT RightArm
          {
            OFFSET -14.00 0.00 0.00
            CHANNELS 3 Zrotation Xrotation Yrotation
            JOINT RightForeArm
            {
              OFFSET -28.00 0.00 0.00
              CHANNELS 3 Zrotation Xrotation Yrotation
              JOINT RightHand
              {
                OFFSET -25.00 0.00 0.00
                CHANNELS 3 Zrotation Xrotation Yrotation
                End Site
                {
                  OFFSET -18.00 0.00 0.00
                }
              }
            }
          }
        }
        JOINT LeftShoulder
        {
          OFFSET 3.00 12.00 -1.00
          CHANNELS 3 Zrotation Xrotation Yrotation
          JOINT LeftArm
          {
            OFFSET 14.00 0.00 0.00
            CHANNELS 3 Zrotation Xrotation Yrotation
            JOINT LeftForeArm
            {
              OFFSET 28.00 0.00 0.00
              CHANNELS 3 Zrotation Xrotation Yrotation
              JOINT LeftHand
              {
                OFFSET 25.00 0.00 0.00
                CHANNELS 3 Zrotation Xrotation Yrotation
                End Site
                {
                  OFFSET 18.00 0.00 0.00
                }
              }
            }
          }
        }
      }
    }
  }
  JOINT RightUpLeg
  {
    OFFSET -9.00 0.00 0.00
    CHANNELS 3 Zrotation Xrotation Yrotation
    JOINT RightLeg
    {
      OFFSET 0.00 -44.00 0.00
      CHANNELS 3 Zrotation Xrotation Yrotation
      JOINT RightFoot
      {
        OFFSET 0.00 -43.00 0.00
        CHANNELS 3 Zrotation Xrotation Yrotation
        JOINT RightToeBase
        {
          OFFSET 0.00 -6.00 12.00
          CHANNELS 3 Zrotation Xrotation Yrotation
          End Site
          {
            OFFSET 0.00 0.00 5.00
          }
        }
      }
    }
  }
  JOINT LeftUpLeg
  {
    OFFSET 9.00 0.00 0.00
    CHANNELS 3 Zrotation Xrotation Yrotation
    JOINT LeftLeg
    {
      OFFSET 0.00 -44.00 0.00
      CHANNELS 3 Zrotation Xrotation Yrotation
      JOINT LeftFoot
      {
        OFFSET 0.00 -43.00 0.00
        CHANNELS 3 Zrotation Xrotation Yrotation
        End Site
        {
          OFFSET 0.00 -8.00 14.00
        }
      }
    }
  }
}
END_OF_HIERARCHY

# Channel values per frame, in hierarchy order (each rotation triple is Z X Y):
# Hips (position, rotation), Spine, Spine1, Spine2, Neck, Head, RightShoulder, RightArm,
# RightForeArm, RightHand, LeftShoulder, LeftArm, LeftForeArm, LeftHand, RightUpLeg,
# RightLeg, RightFoot, RightToeBase, LeftUpLeg, LeftLeg, LeftFoot.
awk 'BEGIN {
  frames = 25; pi = atan2(0, -1)
  printf "MOTION\nFrames: %d\nFrame Time: 0.04\n", frames
  for (f = 0; f < frames; f++) {
    w = 2 * pi * f / frames                 # one sway per second
    v = 2 * pi * 3 * f / frames             # three waves per second
    printf "%.2f %.2f %.2f ", 2 * sin(w), 95, 0              # hips position
    printf "%.2f %.2f %.2f ", 1.5 * sin(w), 0, 5             # hips: sway, turned 5 deg
    printf "%.2f %.2f %.2f ", 0, 3, 0                        # Spine
    printf "%.2f %.2f %.2f ", 2 * sin(v), 0, 0               # Spine1 follows the wave
    printf "%.2f %.2f %.2f ", 0, 0, 0                        # Spine2
    printf "%.2f %.2f %.2f ", 0, -3, 0                       # Neck
    printf "%.2f %.2f %.2f ", 0, 5, -20 + 4 * sin(v)         # Head looks at the hand
    printf "%.2f %.2f %.2f ", -10, 0, 0                      # RightShoulder raised
    printf "%.2f %.2f %.2f ", -55, 0, 15                     # RightArm up and forward
    printf "%.2f %.2f %.2f ", -35 + 25 * sin(v), 0, 0        # RightForeArm waves
    printf "%.2f %.2f %.2f ", 10 * sin(v), 0, 0              # RightHand
    printf "%.2f %.2f %.2f ", 0, 0, 0                        # LeftShoulder
    printf "%.2f %.2f %.2f ", -72, 0, 0                      # LeftArm hangs
    printf "%.2f %.2f %.2f ", 0, 0, -10                      # LeftForeArm
    printf "%.2f %.2f %.2f ", 0, 0, 0                        # LeftHand
    printf "%.2f %.2f %.2f ", -1.5 * sin(w), 0, 0            # RightUpLeg
    printf "%.2f %.2f %.2f ", 0, 0, 0                        # RightLeg
    printf "%.2f %.2f %.2f ", 1.5 * sin(w), 0, 0             # RightFoot
    printf "%.2f %.2f %.2f ", 0, 0, 0                        # RightToeBase
    printf "%.2f %.2f %.2f ", -1.5 * sin(w), 0, 0            # LeftUpLeg
    printf "%.2f %.2f %.2f ", 0, 0, 0                        # LeftLeg
    printf "%.2f %.2f %.2f\n", 1.5 * sin(w), 0, 0            # LeftFoot
  }
}'
