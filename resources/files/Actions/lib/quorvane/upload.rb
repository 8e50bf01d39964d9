# frozen_string_literal: true

require 'open3'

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
    # line. Raises UploadError with curl's own words on failure.
    def curl(arguments, user:, secret:)
      command = ['curl', '--silent', '--show-error', '--fail', '--config', '-', *arguments]
      config = config_line('user', "#{user}:#{secret}")
      output, status = Open3.capture2e(*command, stdin_data: config)
      return output if status.success?

      lines = output.lines.map(&:strip).reject(&:empty?)
      message = lines.find { |line| line.start_with?('curl: (') } || lines.last
      raise UploadError, message || "curl ended with status #{status.exitstatus}"
    rescue Errno::ENOENT
      raise UploadError, 'The curl program could not be found'
    end

    # Uploads each file with the block, which answers the file's address; reports progress and
    # hands the addresses over as the result.
    def run(paths, service)
      files(paths)
      Quorvane.determinate(true)
      Quorvane.begin_message("Uploading #{paths.size == 1 ? File.basename(paths.first) : "#{paths.size} files"} to #{service}")
      addresses = paths.each_with_index.map do |path, index|
        address = yield(path)
        Quorvane.progress((index + 1) * 100 / paths.size)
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
