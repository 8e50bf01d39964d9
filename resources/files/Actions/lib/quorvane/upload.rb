# frozen_string_literal: true

require 'open3'
require 'quorvane/byte_progress'

module Quorvane
  # What the upload actions share: the dropped files, names made safe for addresses, the server's
  # host, folder and port, and curl run with an argument list and the login on its standard input.
  module Upload
    class UploadError < StandardError; end

    HOST = /\A(?:[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\])\z/.freeze
    UNRESERVED = /[A-Za-z0-9\-._~]/.freeze

    module_function

    # Every byte but the unreserved characters percent-encoded, as addresses and signatures need.
    def encode(text)
      text.to_s.b.gsub(/[^A-Za-z0-9\-._~]/n) { |byte| format('%%%02X', byte.ord) }
    end

    def encode_path(segments)
      segments.map { |segment| encode(segment) }.join('/')
    end

    # "host" or "host/folder/inside": the host and the folder's segments.
    def split_server(server)
      host, *folder = server.to_s.strip.split('/')
      raise UploadError, 'No server is set for this action' if host.nil? || host.empty?
      raise UploadError, "The server name \"#{host}\" is not valid" unless host.match?(HOST)

      [host, folder.reject(&:empty?)]
    end

    def port(value, default)
      text = value.to_s.strip
      return default if text.empty?
      raise UploadError, "The port \"#{text}\" is not valid" unless text.match?(/\A\d{1,5}\z/) && text.to_i.between?(1, 65_535)

      text.to_i
    end

    # Regular files only: a folder cannot go up as one file.
    def files(paths)
      paths.each do |path|
        raise UploadError, "\"#{File.basename(path)}\" is a folder; only files can be uploaded" if File.directory?(path)
        raise UploadError, "\"#{File.basename(path)}\" could not be found" unless File.file?(path)
      end
    end

    # A curl configuration line; the value quoted so that no character ends it early.
    def config_line(name, value)
      escaped = value.to_s.gsub(/[\\"\t\r\n\v]/) do |c|
        { '\\' => '\\\\', '"' => '\\"', "\t" => '\\t', "\r" => '\\r', "\n" => '\\n', "\v" => '\\v' }[c]
      end
      "#{name} = \"#{escaped}\"\n"
    end

    # Runs curl with the arguments; the login travels on its standard input, never on its command
    # line. Raises UploadError with curl's own words on failure. With a block, the share of the
    # transfer done is yielded as it goes.
    def curl(arguments, user:, secret:, &progress)
      output, messages, status = run_curl(['--fail', *arguments], [config_line('user', "#{user}:#{secret}")],
                                          &progress)
      return output if status.success?

      raise UploadError, curl_failure(messages, status)
    end

    # curl's own words for a failure: its "curl: (N) ..." line, else the last thing it said.
    def curl_failure(messages, status)
      lines = messages.lines.map(&:strip).reject(&:empty?)
      lines.find { |line| line.start_with?('curl: (') } || lines.last || "curl ended with status #{status.exitstatus}"
    end

    OUTPUT_LIMIT = 64 * 1024
    METER = /\A[#\s]*(\d{1,3}(?:\.\d+)?)%\s*\z/.freeze

    # curl with its configuration lines on standard input; answers its output and its messages (at most
    # OUTPUT_LIMIT of each, whatever a server sends) and its exit status. Certificates that Ruby's own
    # TLS would trust through SSL_CERT_FILE are trusted by curl too. With `body`, the answer's body
    # goes through a pipe of its own, so that the output holds only what --write-out prints, and is
    # answered fourth (at most OUTPUT_LIMIT of it).
    def run_curl(arguments, config, body: false, &progress)
      meter = progress ? ['--progress-bar'] : ['--silent']
      authorities = ENV['SSL_CERT_FILE'].to_s
      config += [config_line('cacert', authorities)] unless authorities.empty?
      reader, writer = IO.pipe if body
      body_arguments = body ? ['--output', "/dev/fd/#{BODY_FD}"] : []
      options = body ? { BODY_FD => writer } : {}
      Open3.popen3('curl', *meter, '--show-error', '--config', '-', *body_arguments, *arguments,
                   options) do |input, output, errors, waiter|
        writer&.close
        input.write(config.join)
        input.close
        collected = Thread.new { read_bounded(output) }
        answer = Thread.new { read_bounded(reader) } if body
        messages = read_meter(errors, &progress)
        results = [collected.value, messages, waiter.value]
        body ? results << answer.value : results
      end
    rescue Errno::ENOENT
      raise UploadError, 'The curl program could not be found'
    ensure
      [reader, writer].each { |io| io&.close unless io&.closed? }
    end

    # The descriptor the body's pipe has in curl.
    BODY_FD = 3

    def read_bounded(io)
      kept = String.new
      loop do
        chunk = io.readpartial(OUTPUT_LIMIT)
        kept << chunk.byteslice(0, OUTPUT_LIMIT - kept.bytesize) if kept.bytesize < OUTPUT_LIMIT
      end
    rescue EOFError
      kept.force_encoding(Encoding::UTF_8).scrub
    end

    # curl's standard error: the progress bar's updates (ended by a carriage return) go to the block,
    # everything else is kept as its messages.
    def read_meter(io)
      kept = String.new
      pending = String.new
      loop do
        pending << io.readpartial(4096)
        *pieces, pending = pending.split(/[\r\n]/, -1)
        pending = pending.byteslice(-OUTPUT_LIMIT, OUTPUT_LIMIT) if pending.bytesize > OUTPUT_LIMIT
        pieces.each do |piece|
          share = piece.match(METER)
          if share
            yield [share[1].to_f / 100, 1.0].min if block_given?
          elsif !piece.empty? && kept.bytesize < OUTPUT_LIMIT
            kept << piece << "\n"
          end
        end
      end
    rescue EOFError
      (kept << pending).force_encoding(Encoding::UTF_8).scrub
    end

    # Uploads each file with the block, which answers the file's address; reports progress by the
    # bytes of all files (the block is given a callable that takes the share of its file sent) and
    # hands the addresses over as the result.
    def run(paths, service)
      files(paths)
      Quorvane.determinate(true)
      Quorvane.begin_message("Uploading #{paths.size == 1 ? File.basename(paths.first) : "#{paths.size} files"} to #{service}")
      weights = paths.map { |path| File.size(path) + 1 }
      progress = ByteProgress.new(weights.sum)
      sent = 0
      addresses = paths.each_with_index.map do |path, index|
        address = yield(path, ->(share) { progress.done = sent + (share * (weights[index] - 1)).to_i })
        sent += weights[index]
        progress.done = sent
        address
      end
      addresses.size == 1 ? Quorvane.url(addresses.first) : Quorvane.text(addresses.join("\n"))
    rescue UploadError => e
      Quorvane.fail_task(e.message)
    end

    # The outcome of a connection test, reported as an alert.
    def report_test
      yield
      Quorvane.alert('Quorvane connected and logged in successfully.', 'Connection Successful')
    rescue UploadError => e
      Quorvane.error(e.message, 'Connection Failed')
    end
  end
end
