# frozen_string_literal: true

module Quorvane
  # The progress of a task that moves a known number of bytes, as a percentage of the whole: one big
  # file fills the bar as smoothly as many small ones. The first change is sent at once, later ones at
  # most four times a second, and the end always, so the lockstep with the program stays cheap.
  class ByteProgress
    INTERVAL = 0.25

    attr_reader :done

    def initialize(total)
      @total = [total.to_i, 1].max
      @done = 0
      @sent = nil
      @sent_at = nil
    end

    def advance(bytes)
      self.done = @done + bytes
    end

    def done=(bytes)
      @done = bytes.clamp(0, @total)
      percent = @done * 100 / @total
      return if percent == @sent

      now = Process.clock_gettime(Process::CLOCK_MONOTONIC)
      return unless @sent_at.nil? || percent == 100 || now - @sent_at >= INTERVAL

      Quorvane.progress(percent)
      @sent = percent
      @sent_at = now
    end

    def finish
      self.done = @total
    end
  end
end
