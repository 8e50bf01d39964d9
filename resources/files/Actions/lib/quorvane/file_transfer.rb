# frozen_string_literal: true

require 'fileutils'
require 'find'
require 'quorvane/byte_progress'
require 'quorvane/launcher'

module Quorvane
  # Moves or copies dropped items into a folder. When an item of the same name is already there, the
  # Overask program asks the user whether to replace it. Progress counts the bytes to copy, so one big
  # file moves the bar too; a move within one file system is a rename and counts as one step.
  class FileTransfer
    class TransferError < StandardError; end

    CHUNK = 8 << 20

    def initialize(destination, copy:)
      @destination = destination
      @copy = copy
      @verb, @doing, @done = copy ? %w[copy Copying Copied] : %w[move Moving Moved]
    end

    def run(sources)
      unless File.directory?(@destination)
        return Quorvane.fail_task("The folder \"#{File.basename(@destination)}\" could not be found")
      end

      Quorvane.determinate(true)
      Quorvane.begin_message("#{@doing} #{count(sources.size)} to #{File.basename(@destination)}")
      @policy = nil
      transferred = 0
      problems = []
      stopped = false
      weights = sources.map { |source| weight(source) }
      @progress = ByteProgress.new(weights.sum)
      finished = 0
      sources.each_with_index do |source, index|
        outcome = transfer(source, more: index < sources.size - 1)
        stopped = outcome == :stop
        break if stopped

        transferred += 1 if outcome == :done
      rescue SystemCallError, IOError, ArgumentError, TransferError => e
        problems << "#{File.basename(source)}: #{e.message}"
      ensure
        finished += weights[index]
        @progress.done = finished unless stopped
      end
      report(transferred, sources.size, problems, stopped)
    end

    private

    # One step for the item, plus its bytes when they will be copied rather than renamed.
    def weight(source)
      return 1 if !@copy && same_file_system?(source)

      1 + tree_bytes(source)
    end

    def same_file_system?(source)
      File.lstat(source).dev == File.stat(@destination).dev
    rescue SystemCallError
      false
    end

    def tree_bytes(source)
      bytes = 0
      Find.find(source) do |path|
        stat = File.lstat(path)
        bytes += stat.size if stat.file?
      rescue SystemCallError
        next
      end
      bytes
    rescue SystemCallError
      0
    end

    def count(number)
      number == 1 ? '1 item' : "#{number} items"
    end

    def report(transferred, total, problems, stopped)
      problems.each { |problem| warn problem }
      if problems.any?
        Quorvane.fail_task("Could not #{@verb} #{count(problems.size)}")
      elsif stopped
        Quorvane.finish_message("Stopped: #{@done.downcase} #{transferred} of #{count(total)}")
      else
        amount = transferred == total ? count(total) : "#{transferred} of #{count(total)}"
        Quorvane.finish_message("#{@done} #{amount}")
      end
    end

    # Answers :done, :kept (the user kept the existing item), :skipped (already in place) or :stop.
    def transfer(source, more:)
      raise TransferError, 'no longer exists' unless File.exist?(source) || File.symlink?(source)

      name = File.basename(source)
      real_source = File.join(File.realpath(File.dirname(source)), name)
      real_target = File.join(File.realpath(@destination), name)
      return :skipped if real_source == real_target

      target = File.join(@destination, name)
      if real_target.start_with?("#{real_source}/")
        raise TransferError, "cannot be put into #{File.basename(@destination)}, which is inside it"
      end
      unless File.exist?(target) || File.symlink?(target)
        place(source, target)
        return :done
      end
      return :skipped if File.identical?(source, target)
      # Replacing the folder that holds the item would delete the item itself.
      raise TransferError, "would replace #{name}, which holds it" if real_source.start_with?("#{real_target}/")

      decision = decide(name, more)
      return decision unless decision == :replace

      replace(source, target)
      :done
    end

    def decide(name, more)
      return @policy if @policy

      case ask(name, more)
      when 'YES' then :replace
      when 'YES-ALL' then @policy = :replace
      when 'NO' then :kept
      when 'NO-ALL' then @policy = :kept
      else :stop # "STOP", no answer at all, or anything unexpected
      end
    end

    def ask(name, more)
      program = overask_program
      unless program
        warn 'The Overask program could not be found'
        return 'STOP'
      end
      arguments = [program, name]
      arguments << 'multiple' if more
      IO.popen(arguments, &:gets).to_s.strip
    rescue SystemCallError => e
      warn "The Overask program could not be started (#{e.message})"
      'STOP'
    end

    def overask_program
      folder = ENV.fetch('QUORVANE_BIN_DIR', '')
      beside = File.join(folder, 'overask') unless folder.empty?
      return beside if beside && File.file?(beside) && File.executable?(beside)

      Launcher.find_program('overask')
    end

    def place(source, target)
      return copy(source, target) if @copy

      begin
        File.rename(source, target)
      rescue Errno::EXDEV # another file system: copy, then remove the original
        copy(source, target)
        FileUtils.rm_r(source)
      end
    end

    def copy(source, target)
      build(target) { |staging| copy_tree(source, staging) }
    end

    # Copies with owner (where allowed), permissions and times kept, regular files in chunks so that
    # progress follows the bytes.
    def copy_tree(source, target)
      stat = File.lstat(source)
      if stat.symlink?
        File.symlink(File.readlink(source), target)
      elsif stat.directory?
        Dir.mkdir(target, 0o700)
        Dir.children(source).sort.each { |name| copy_tree(File.join(source, name), File.join(target, name)) }
        keep_metadata(stat, target)
      elsif stat.file?
        copy_file(source, target)
        keep_metadata(stat, target)
      else
        FileUtils.copy_entry(source, target, true)
      end
    end

    def copy_file(source, target)
      File.open(source, 'rb') do |input|
        File.open(target, File::WRONLY | File::CREAT | File::EXCL | File::BINARY, 0o600) do |output|
          loop do
            copied = IO.copy_stream(input, output, CHUNK)
            break if copied.zero?

            @progress.advance(copied)
          end
        end
      end
    end

    def keep_metadata(stat, target)
      mode = stat.mode & 0o7777
      begin
        File.chown(stat.uid, stat.gid, target)
      rescue SystemCallError
        mode &= 0o1777 # no set-id bits on a copy that is not the original owner's
      end
      File.chmod(mode, target)
      File.utime(stat.atime, stat.mtime, target)
    end

    # The existing item steps aside until the new one is in place, and comes back if that fails.
    def replace(source, target)
      replaced = hidden_name('replaced')
      File.rename(target, replaced)
      begin
        place(source, target)
      rescue StandardError
        File.rename(replaced, target)
        raise
      end
      begin
        FileUtils.rm_r(replaced)
      rescue SystemCallError => e
        warn "The replaced #{File.basename(target)} is left as #{File.basename(replaced)} (#{e.message})"
      end
    end

    # A copy is made under a hidden name first, so that a failure never leaves half an item under the
    # real name.
    def build(target)
      staging = hidden_name('incoming')
      yield staging
      File.rename(staging, target)
    rescue StandardError
      FileUtils.rm_rf(staging) if staging
      raise
    end

    def hidden_name(purpose)
      loop do
        candidate = File.join(@destination, ".quorvane-#{purpose}-#{Process.pid}-#{rand(36**8).to_s(36)}")
        return candidate unless File.exist?(candidate) || File.symlink?(candidate)
      end
    end
  end
end
